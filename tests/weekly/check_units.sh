#!/bin/sh
# The weekly helper's systemd units: systemd-analyze verify accepts them (with the helper of this
# build in ExecStart's place), the service is hardened and names no user, the timer runs daily and
# makes up a missed run, the service stops at once with one line when it would run as root, and
# its command line with the settings of /etc/default/sift-nl-weekly filters a nodelist.
# Exit 77 (skipped) without systemd-analyze.
#   check_units.sh WEEKLY_SOURCE_DIR HELPER PROGRAM SAMPLE
set -u
command -v systemd-analyze >/dev/null 2>&1 || { echo "no systemd-analyze: the units are not checked"; exit 77; }
source=$1 helper=$(realpath "$2") program=$(realpath "$3") sample=$(realpath "$4")
service=$source/sift-nl-weekly.service timer=$source/sift-nl-weekly.timer defaults=$source/sift-nl-weekly.default
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
# The run as another user reaches the helper and the program only where that user can: the
# build directory may lie in a private one (a CI checkout under mktemp -d, a home directory).
mkdir "$work/bin" && cp "$helper" "$program" "$work/bin/" &&
    helper=$work/bin/$(basename "$helper") program=$work/bin/$(basename "$program") || exit 1
status=0
fail() { echo "$*"; status=1; }
# The value of KEY in a unit file's lines.
value() { sed -n "s/^$2=//p" "$1"; }

mkdir "$work/units"
sed "s|/usr/bin/sift_nl-weekly|$helper|" "$service" >"$work/units/sift-nl-weekly.service"
cp "$timer" "$work/units/"
if ! out=$(systemd-analyze verify --man=no "$work/units/sift-nl-weekly.service" "$work/units/sift-nl-weekly.timer" 2>&1) ||
    [ -n "$out" ]; then
    fail "systemd-analyze verify: $out"
fi

for setting in Type=oneshot EnvironmentFile=/etc/default/sift-nl-weekly NoNewPrivileges=yes PrivateTmp=yes \
               ProtectSystem=strict; do
    grep -qx "$setting" "$service" || fail "the service lacks $setting"
done
for key in User Group DynamicUser ReadWritePaths; do
    [ -z "$(value "$service" "$key")" ] || fail "the service sets $key=, which is the sysop's to set"
done
grep -q '^\[Install\]' "$service" && fail "the service can be enabled by itself: only the timer is"
for setting in OnCalendar=daily Persistent=true WantedBy=timers.target; do
    grep -qx "$setting" "$timer" || fail "the timer lacks $setting"
done

# The guard of ExecStartPre, as systemd runs it ($$ is a dollar).
guard=$(value "$service" ExecStartPre | sed 's/\$\$/$/g')
case $guard in
"/bin/sh -c '"*"'") guard=${guard#"/bin/sh -c '"} guard=${guard%"'"} ;;
*) fail "ExecStartPre is not a shell command: $guard" ;;
esac
if [ "$(id -u)" -eq 0 ]; then
    out=$(/bin/sh -c "$guard" 2>&1)
    rc=$?
    [ "$rc" -ne 0 ] || fail "as root the guard lets the run go on"
    [ "$(printf '%s\n' "$out" | wc -l)" -eq 1 ] && printf '%s\n' "$out" | grep -q 'systemctl edit sift-nl-weekly.service' ||
        fail "as root the guard does not say in one line what to do: $out"
    runAs() { setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; }
else
    runAs() { "$@"; }
fi
out=$(runAs /bin/sh -c "$guard" 2>&1)
rc=$?
[ "$rc" -eq 0 ] && [ -z "$out" ] || fail "as a user the guard stops the run ($rc): $out"

# ExecStart with the settings' names as systemd expands them: each \${NAME} one argument.
mkdir "$work/nodelist" "$work/output"
chmod 777 "$work/output"  # written by the unprivileged run
cp "$sample" "$work/nodelist/NODELIST.001"
sed -e "s|^SIFT_NL_WEEKLY_DIRECTORY=.*|SIFT_NL_WEEKLY_DIRECTORY=$work/nodelist|" \
    -e "s|^SIFT_NL_WEEKLY_OUTPUT=.*|SIFT_NL_WEEKLY_OUTPUT=$work/output/nodelist.out|" "$defaults" >"$work/defaults"
grep -q "^SIFT_NL_WEEKLY_DIRECTORY=$work/nodelist\$" "$work/defaults" &&
    grep -q "^SIFT_NL_WEEKLY_OUTPUT=$work/output/nodelist.out\$" "$work/defaults" ||
    fail "the settings file does not name the directory and the output"
set --
for word in $(value "$work/units/sift-nl-weekly.service" ExecStart); do
    case $word in
    '${'*'}')
        name=${word#'${'} name=${name%'}'}
        word=$(sed -n "s/^$name=//p" "$work/defaults")
        [ -n "$word" ] || fail "ExecStart names $name, which the settings file does not set" ;;
    esac
    set -- "$@" "$word"
done
out=$(runAs env -i PATH=/usr/bin:/bin SIFT_NL="$program" "$@" 2>&1)
rc=$?
[ "$rc" -eq 0 ] && [ -f "$work/output/nodelist.out" ] || fail "ExecStart with the settings ($rc): $out"

[ "$status" -ne 0 ] || echo "the units verify, and the service runs the helper on the settings' directory only as a user"
exit "$status"
