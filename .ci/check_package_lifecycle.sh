#!/usr/bin/env bash
# CI: the Debian package's life on this machine, every step through dpkg and each one exiting 0:
# the previous version's package (built from the last commit that carries that version) installed,
# upgraded to this one, upgraded again to a later build of it, removed, purged and installed again.
# The conffile /etc/default/sift-nl-weekly is made by the first upgrade, keeps the sysop's edit
# across the next upgrade and the removal, and is gone after the purge; so does the timer's
# enablement (masked by the removal, forgotten by the purge). The installed helper, run as cron
# runs it and without SIFT_NL, filters the sample as the built program does, and systemd-analyze
# verify accepts the installed units. The package is purged again however the checks end.
set -Eeuo pipefail
trap 'echo "failed at line $LINENO: $BASH_COMMAND" >&2' ERR
cd "$(dirname "$0")/.."
root=$(pwd)

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
dpkgAs() { "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive dpkg "$@" </dev/null; }
step() { current=$*; echo "== $*"; }
current=
# A check of the life cycle: an expression, so that a failing part of it is never passed over.
must() { eval "$1" || { echo "failed after \"$current\": $1" >&2; exit 1; }; }

state=$(dpkg-query -W -f '${db:Status-Status}' sift-nl 2>/dev/null || true)
case $state in
"" | not-installed) ;;
config-files) dpkgAs --purge sift-nl ;;  # an earlier check's removal left the conffile
*) echo "sift-nl is installed here ($state): the life cycle needs a machine without it" >&2; exit 1 ;;
esac

[ -f dist/SHA256SUMS ] || tools/make-release.sh
(cd dist && sha256sum -c --quiet SHA256SUMS)
build=build/dist/release
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
arch=$(dpkg --print-architecture)
deb=$root/dist/sift-nl_${version}_$arch.deb
conffile=/etc/default/sift-nl-weekly
units=/usr/lib/systemd/system
timer=sift-nl-weekly.timer

work=$(mktemp -d)
cleanUp() {
    "${sudo[@]}" dpkg --purge sift-nl >/dev/null || echo "dpkg --purge sift-nl failed: remove the package by hand" >&2
    rm -rf "$work"
}
trap cleanUp EXIT

# The previous version: the parent of the commit that set this version.
introduced=$(git log -1 --format=%H -G'^project\(sift_nl VERSION' -- CMakeLists.txt)
previousCommit=$(git rev-parse "$introduced^")
previousVersion=$(git show "$previousCommit:CMakeLists.txt" | sed -n 's/^project(sift_nl VERSION \([^ ]*\) .*/\1/p')
[ -n "$previousVersion" ] && [ "$previousVersion" != "$version" ] ||
    { echo "no previous version before $version (commit $previousCommit)" >&2; exit 1; }
# The newest commit of that version that configures: the very last one may already name the next
# version in its CHANGELOG.md, which its configure step refuses.
built=
for commit in $(git rev-list --first-parent --max-count=20 "$previousCommit"); do
    [ "$(git show "$commit:CMakeLists.txt" | sed -n 's/^project(sift_nl VERSION \([^ ]*\) .*/\1/p')" = "$previousVersion" ] || break
    rm -rf "$work/previous" "$work/previous-build"
    mkdir "$work/previous"
    git archive "$commit" | tar -x -C "$work/previous"
    if cmake -S "$work/previous" -B "$work/previous-build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSIFT_BUILD_TESTS=OFF \
        >"$work/previous.log" 2>&1; then
        built=$commit
        break
    fi
    echo "$(git log -1 --format='%h %s' "$commit"): its configure step fails: $(grep -m 1 -A 1 'CMake Error' "$work/previous.log" | tail -n 1)"
done
[ -n "$built" ] || { echo "no commit of version $previousVersion configures" >&2; exit 1; }
step "building $previousVersion from $(git log -1 --format='%h %s' "$built")"
cmake --build "$work/previous-build" >>"$work/previous.log" 2>&1 || { tail -n 30 "$work/previous.log"; exit 1; }
cpack --config "$work/previous-build/CPackConfig.cmake" -G DEB -B "$work/previous-packages" >>"$work/previous.log" 2>&1 ||
    { tail -n 30 "$work/previous.log"; exit 1; }
previousDeb=$work/previous-packages/sift-nl_${previousVersion}_$arch.deb
[ -f "$previousDeb" ] || { ls "$work/previous-packages"; exit 1; }

# A later build of this version, as the next upgrade brings it: the same files, a higher version.
dpkg-deb -R "$deb" "$work/next"
sed -i "s/^Version: .*/Version: $version+next/" "$work/next/DEBIAN/control"
dpkg-deb --root-owner-group -b "$work/next" "$work/sift-nl_${version}+next_$arch.deb" >/dev/null
nextDeb=$work/sift-nl_${version}+next_$arch.deb

installedVersion() { dpkg-query -W -f '${Version}' sift-nl; }
enabled() { [ -L "/etc/systemd/system/timers.target.wants/$timer" ]; }
masked() { [ "$(readlink "/etc/systemd/system/$timer" 2>/dev/null)" = /dev/null ]; }

step "install $previousVersion"
dpkgAs -i "$previousDeb"
must '[ "$(installedVersion)" = "$previousVersion" ]'
must '[ "$(/usr/bin/sift_nl --version)" = "sift_nl $previousVersion" ]'
must '[ ! -e /usr/bin/sift_nl-weekly ] && [ ! -e "$conffile" ]'

step "upgrade to $version"
dpkgAs -i "$deb"
must '[ "$(installedVersion)" = "$version" ]'
must '[ "$(/usr/bin/sift_nl --version)" = "sift_nl $version" ]'
must 'cmp "$conffile" weekly/sift-nl-weekly.default'
must 'dpkg-query -W -f "\${Conffiles}\n" sift-nl | grep -q "^ $conffile "'
for unit in sift-nl-weekly.service "$timer"; do [ -f "$units/$unit" ]; done
must '! enabled && ! masked'
systemd-analyze verify "$units/sift-nl-weekly.service" "$units/$timer"
echo "systemd-analyze verify accepts the installed units"
man -w sift_nl-weekly >/dev/null
# The installed helper in cron's environment, without SIFT_NL, against the built program.
mkdir "$work/cron" "$work/built"
cp examples/nodelist.199 "$work/cron/NODELIST.001"
cp examples/nodelist.199 "$work/built/"
(cd "$work/built" && "$root/$build/sift_nl" </dev/null >/dev/null)
env -i PATH=/usr/bin:/bin HOME="$work" /usr/bin/sift_nl-weekly "$work/cron" >"$work/cron.log"
must 'cmp "$work/cron/nodelist.out" "$work/built/nodelist.out"'
tail -n 1 "$work/cron.log" | grep -qx "sift_nl-weekly: filtered NODELIST.001 into $work/cron/nodelist.out"
echo "the installed helper filtered the sample: $(sed -n '$p' "$work/cron.log")"
# The sysop's settings, and the timer enabled.
printf '# edited by the sysop\nSIFT_NL_WEEKLY_DIRECTORY=/srv/nodelist\nSIFT_NL_WEEKLY_OUTPUT=/srv/nodelist/nodelist.out\n' |
    "${sudo[@]}" tee "$conffile" >/dev/null
cp "$conffile" "$work/edited"
"${sudo[@]}" systemctl enable "$timer"
must 'enabled'

step "upgrade to $version+next"
dpkgAs -i "$nextDeb"
must '[ "$(installedVersion)" = "$version+next" ]'
must 'cmp "$conffile" "$work/edited"'
must 'enabled && ! masked'

step "remove"
dpkgAs -r sift-nl
must '[ "$(dpkg-query -W -f '\''${db:Status-Status}'\'' sift-nl)" = config-files ]'
must '[ ! -e /usr/bin/sift_nl-weekly ] && [ ! -e "$units/$timer" ] && [ ! -e "$units/sift-nl-weekly.service" ]'
must 'cmp "$conffile" "$work/edited"'
must 'masked'

step "purge"
dpkgAs --purge sift-nl
state=$(dpkg-query -W -f '${db:Status-Status}' sift-nl 2>/dev/null || true)
must '[ -z "$state" ] || [ "$state" = not-installed ]'
must '[ ! -e "$conffile" ]'
must '! enabled && ! masked'
must '! ls /var/lib/systemd/deb-systemd-helper-enabled/ 2>/dev/null | grep -q sift-nl-weekly'
must '! ls /var/lib/systemd/deb-systemd-helper-masked/ 2>/dev/null | grep -q sift-nl-weekly'

step "install $version again"
dpkgAs -i "$deb"
must '[ "$(installedVersion)" = "$version" ]'
must 'cmp "$conffile" weekly/sift-nl-weekly.default'
must '! enabled && ! masked'
echo "the package's life cycle: $previousVersion, $version, $version+next, removed, purged, $version again"
