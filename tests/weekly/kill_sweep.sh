#!/bin/sh
# The weekly helper killed with SIGKILL at every one of its system calls in turn (strace injects the
# signal at the call's entry), in cron's environment: before, during and after the program, and
# around each flush and rename. Afterwards the output is always the previous good one or the new
# good one, the record never claims a nodelist the output was not made from, and the next run
# finishes the work and leaves nothing behind. In the second pass the helper's whole process group
# is killed with it, so a copy, flush or rename it started is cut short too.
# Exit 77 (skipped) without strace.
#   kill_sweep.sh HELPER PROGRAM SAMPLE
set -u
command -v strace >/dev/null 2>&1 || { echo "no strace: the kill sweep is not run"; exit 77; }
helper=$(realpath "$1") program=$(realpath "$2") sample=$(realpath "$3")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/home"
failures=0
fail() {
    echo "FAIL $moment: $*"
    failures=$((failures + 1))
}
cron() {
    env -i PATH=/usr/bin:/bin HOME="$scratch/home" SIFT_NL="$program" "$@"
}

# Any process of process group $1 that is not yet a zombie.
groupAlive() {
    kill -0 -- "-$1" 2>/dev/null || return 1  # no process of the group at all, zombies included
    for stat in /proc/[0-9]*/stat; do
        { read -r line <"$stat"; } 2>/dev/null || continue
        # shellcheck disable=SC2086  # the fields after the command's name
        set -- $1 ${line##*) }
        [ "$4" = "$1" ] && [ "$2" != Z ] && return 0
    done
    return 1
}
waitGroup() {
    tries=0
    while groupAlive "$1"; do
        tries=$((tries + 1))
        [ "$tries" -lt 1000 ] || { fail "process group $1 still runs after 10 s"; return; }
        sleep 0.01
    done
}

# The week before: NODELIST.001 filtered; the week: NODELIST.008, newer.
template=$scratch/template
mkdir "$template"
cp "$sample" "$template/NODELIST.001" && touch -d @1798761600 "$template/NODELIST.001"
cron "$helper" "$template" >/dev/null || { echo "the first week cannot be filtered"; exit 1; }
{ head -n 20 "$sample"; printf ',99,New_node,Somewhere,A_Sysop,-Unpublished-,300\r\n'; } >"$template/NODELIST.008"
touch -d @1799366400 "$template/NODELIST.008"
cp "$template/nodelist.out" "$scratch/old.out"
cp "$template/nodelist.out.source" "$scratch/old.source"
mkdir "$scratch/reference"
cp "$template/NODELIST.008" "$scratch/reference/nodelist.199"
(cd "$scratch/reference" && "$program" </dev/null >/dev/null 2>&1) || { echo "the program fails on the week"; exit 1; }
cp "$scratch/reference/nodelist.out" "$scratch/new.out"
expected="NODELIST.001 NODELIST.008 nodelist.out nodelist.out.lock nodelist.out.source "

# The helper's own calls, each counted by name, in a run as the sweep's runs make it.
cp -a "$template" "$scratch/count"
cron strace -qq -o "$scratch/calls.log" "$helper" "$scratch/count" >/dev/null 2>&1 ||
    { echo "the helper fails under strace"; exit 1; }
calls=$(sed -n 's/^\([a-z0-9_]*\)(.*/\1/p' "$scratch/calls.log" | sort | uniq -c | awk '{ print $2 ":" $1 }')
[ -n "$calls" ] || { echo "no calls counted: $(head "$scratch/calls.log")"; exit 1; }

moments=0 leftOld=0 leftNew=0
for pass in helper group; do
    for call in $calls; do
        name=${call%:*} count=${call#*:}
        n=0
        while [ "$n" -lt "$count" ]; do
            n=$((n + 1))
            moment="$pass killed at $name #$n"
            d=$scratch/run
            rm -rf "$d" && cp -a "$template" "$d"
            setsid env -i PATH=/usr/bin:/bin HOME="$scratch/home" SIFT_NL="$program" \
                strace -qq -o /dev/null -e inject="$name":signal=KILL:when="$n" "$helper" "$d" \
                >"$scratch/killed.out" 2>&1 &
            group=$!
            wait "$group" 2>/dev/null  # the shell's word for a job killed is not wanted
            status=$?
            [ "$pass" = helper ] || kill -KILL -- "-$group" 2>/dev/null
            waitGroup "$group"
            [ "$status" -eq 137 ] || continue  # the run ended before that call
            moments=$((moments + 1))

            if cmp -s "$d/nodelist.out" "$scratch/old.out"; then
                leftOld=$((leftOld + 1))
                cmp -s "$d/nodelist.out.source" "$scratch/old.source" ||
                    fail "the record names the new nodelist beside the previous output"
            elif cmp -s "$d/nodelist.out" "$scratch/new.out"; then
                leftNew=$((leftNew + 1))
            else
                fail "the output is neither the previous one nor the new one ($(wc -c <"$d/nodelist.out" 2>&1) bytes)"
            fi

            cron "$helper" "$d" >"$scratch/next.out" 2>&1
            next=$?
            [ "$next" -eq 0 ] || fail "the next run ended with $next: $(cat "$scratch/next.out")"
            cmp -s "$d/nodelist.out" "$scratch/new.out" || fail "the next run did not make the new output"
            grep -q '^NODELIST.008 ' "$d/nodelist.out.source" || fail "the next run's record: $(cat "$d/nodelist.out.source")"
            tail -n 1 "$scratch/next.out" | grep -qx 'sift_nl-weekly: \(filtered NODELIST.008 into\|no new nodelist: NODELIST.008\) .*' ||
                fail "the next run's last line: $(tail -n 1 "$scratch/next.out")"
            [ "$(ls -A "$d" | tr '\n' ' ')" = "$expected" ] || fail "left behind: $(ls -A "$d" | tr '\n' ' ')"
        done
    done
done

# The sweep reached both sides of the rename.
moment=sweep
[ "$leftOld" -gt 0 ] && [ "$leftNew" -gt 0 ] || fail "$leftOld kills left the previous output and $leftNew the new one"
if [ "$failures" -ne 0 ]; then
    echo "$failures failures in $moments kills"
    exit 1
fi
echo "$moments kills: $leftOld left the previous output, $leftNew the new one; the next run finished each"
