#!/bin/sh
# The weekly helper against the built program, every run in cron's environment (env -i with
# PATH=/usr/bin:/bin): the weeks of a year as a job meets them, the names it takes and leaves, the
# arguments, two runs at once and the order of the writes that make the output durable.
#   weekly_test.sh HELPER PROGRAM SAMPLE
set -u
helper=$(realpath "$1") program=$(realpath "$2") sample=$(realpath "$3")
scratch=$(mktemp -d)
trap 'chmod -R u+w "$scratch"; rm -rf "$scratch"' EXIT
chmod 755 "$scratch"  # the unprivileged run below reads the fixtures
# It also runs the helper and the program, which may lie in a private directory (a CI checkout
# under mktemp -d, a home directory): it gets copies of its own.
mkdir "$scratch/bin" && cp "$helper" "$program" "$scratch/bin/" || exit 1
userHelper=$scratch/bin/$(basename "$helper") userProgram=$scratch/bin/$(basename "$program")
mkdir "$scratch/home"
failures=0
case_=
cr=$(printf '\r')

fail() {
    echo "FAIL $case_: $*"
    failures=$((failures + 1))
}

# The helper as cron starts it: the output, errors and status of the run in $out, $err and $rc.
# The runs are numbered, so that a case can keep what an earlier one printed.
runs=0
cron() {
    runs=$((runs + 1))
    out=$scratch/run$runs.out err=$scratch/run$runs.err
    env -i PATH=/usr/bin:/bin HOME="$scratch/home" SIFT_NL="$program" "$helper" "$@" >"$out" 2>"$err"
    rc=$?
    if grep -q "$cr" "$out" "$err"; then fail "a CR in what it printed"; fi
}

expectStatus() {
    [ "$rc" -eq "$1" ] || fail "exit status $rc, not $1; it printed: $(cat "$out" "$err")"
}

# One line on standard error and nothing on standard output, for the helper's own failures.
expectOwnFailure() {
    expectStatus 1
    [ "$(wc -l <"$err")" -eq 1 ] || fail "not one line on standard error: $(cat "$err")"
    grep -q '^sift_nl-weekly: ' "$err" || fail "the line does not name the helper: $(cat "$err")"
    [ ! -s "$out" ] || fail "standard output for a failure: $(cat "$out")"
}

lastLine() { tail -n 1 "$out"; }
mtime() { stat -c '%.9Y' -- "$1"; }
entries() { ls -A "$1" | tr '\n' ' '; }

# The program run directly on FILE in a directory of its own: its output and its messages, as
# reference.out and reference.messages there.
reference() {
    ref=$(mktemp -d "$scratch/reference.XXXXXX")
    cp "$1" "$ref/nodelist.199"
    (cd "$ref" && "$program" </dev/null >messages 2>&1)
    tr -d '\r' <"$ref/messages" >"$ref/reference.messages"
    mv "$ref/nodelist.out" "$ref/reference.out"
}

# A filtered run of FILE: the output is the direct run's, byte for byte; the helper printed the
# program's messages as plain lines and one line of its own.
expectFiltered() {
    file=$1 output=$2
    expectStatus 0
    reference "$file"
    cmp -s "$ref/reference.out" "$output" || fail "$output is not the direct run's output"
    sed '$d' "$out" | cmp -s - "$ref/reference.messages" || fail "the messages are not the program's: $(cat "$out")"
    lastLine | grep -qxF "sift_nl-weekly: filtered ${file##*/} into $output" ||
        fail "the last line: $(lastLine)"
    [ ! -s "$err" ] || fail "standard error: $(cat "$err")"
}

# The weeks: a sample, another nodelist, one with a line too long for the store.
week1=$scratch/week1 week2=$scratch/week2 bad=$scratch/bad
cp "$sample" "$week1"
{ head -n 20 "$sample"; printf ',99,New_node,Somewhere,A_Sysop,-Unpublished-,300\r\n'
  printf ',98,VOXLE_node,Elsewhere,B_Sysop,-Unpublished-,300\r\n'; } >"$week2"
{ head -n 5 "$sample"; awk 'BEGIN { while (n++ < 40000) printf "x"; printf "\r\n" }'; } >"$bad"
day=86400
t0=1798761600  # 2027-01-01

case_=weeks
d=$scratch/weeks
mkdir "$d"
cp "$week1" "$d/NODELIST.001" && touch -d "@$t0" "$d/NODELIST.001"
cron "$d"
expectFiltered "$d/NODELIST.001" "$d/nodelist.out"
[ "$(entries "$d")" = "NODELIST.001 nodelist.out nodelist.out.lock nodelist.out.source " ] ||
    fail "the directory holds: $(entries "$d")"
# Nothing new: nothing changes, not even a time.
touch -d "@$((t0 + 3600))" "$d/nodelist.out"
before=$(mtime "$d/nodelist.out") recordBefore=$(cat "$d/nodelist.out.source")
cron "$d"
expectStatus 0
[ "$(cat "$out")" = "sift_nl-weekly: no new nodelist: NODELIST.001 is already filtered into $d/nodelist.out" ] ||
    fail "nothing new printed: $(cat "$out" "$err")"
[ "$(mtime "$d/nodelist.out")" = "$before" ] || fail "nothing new, and the output's time changed"
[ "$(cat "$d/nodelist.out.source")" = "$recordBefore" ] || fail "nothing new, and the record changed"
# A new week replaces the output, by a rename.
cp "$week2" "$d/NODELIST.008" && touch -d "@$((t0 + 7 * day))" "$d/NODELIST.008"
inode=$(stat -c %i "$d/nodelist.out")
cron "$d"
expectFiltered "$d/NODELIST.008" "$d/nodelist.out"
[ "$(stat -c %i "$d/nodelist.out")" != "$inode" ] || fail "the output was written in place, not renamed"
# A failing week keeps everything as it was, and is tried again the next day.
cp "$bad" "$d/NODELIST.015" && touch -d "@$((t0 + 14 * day))" "$d/NODELIST.015"
cp "$d/nodelist.out" "$scratch/good.out"
before=$(mtime "$d/nodelist.out") recordBefore=$(cat "$d/nodelist.out.source")
for attempt in first second; do
    cron "$d"
    expectStatus 14
    grep -qx 'Out of string space in module SIFT_NL  at address [0-9A-F:]*' "$out" ||
        fail "the $attempt failing run's log lacks the report: $(cat "$out")"
    lastLine | grep -qx "sift_nl-weekly: sift_nl failed on NODELIST.015 with exit code 14 (Out of string space in module SIFT_NL  at address [0-9A-F:]*) after writing 5 lines; $d/nodelist.out is kept as it was" ||
        fail "the $attempt failing run's last line: $(lastLine)"
    cmp -s "$scratch/good.out" "$d/nodelist.out" || fail "the $attempt failing run changed the output"
    [ "$(mtime "$d/nodelist.out")" = "$before" ] || fail "the $attempt failing run changed the output's time"
    [ "$(cat "$d/nodelist.out.source")" = "$recordBefore" ] || fail "the $attempt failing run changed the record"
    [ "$(entries "$d")" = "NODELIST.001 NODELIST.008 NODELIST.015 nodelist.out nodelist.out.lock nodelist.out.source " ] ||
        fail "the $attempt failing run left: $(entries "$d")"
done
# A mended nodelist of the same name is new again.
cp "$week1" "$d/NODELIST.015" && touch -d "@$((t0 + 15 * day))" "$d/NODELIST.015"
cron "$d"
expectFiltered "$d/NODELIST.015" "$d/nodelist.out"

# The names it takes (three digits, any case) and those it leaves, each the newest in its directory.
case_=names
n=0
for name in nodelist.129 NodeList.130 nODELIST.131 NODELIST.132; do
    n=$((n + 1))
    d=$scratch/names$n
    mkdir "$d"
    cp "$week2" "$d/NODELIST.100" && touch -d "@$t0" "$d/NODELIST.100"
    cp "$week1" "$d/$name" && touch -d "@$((t0 + day))" "$d/$name"
    cron "$d"
    expectFiltered "$d/$name" "$d/nodelist.out"
done
for name in NODELIST.12 NODELIST.1234 NODELIST.ZIP NODEDIFF.129 NODELIST.12a .NODELIST.129 NODELIST.129.bak \
            NODELIST.1x9; do
    n=$((n + 1))
    d=$scratch/names$n
    mkdir "$d"
    cp "$week2" "$d/$name" && touch -d "@$((t0 + day))" "$d/$name"
    cron "$d"
    expectOwnFailure
    grep -qxF "sift_nl-weekly: no nodelist in $d (no file NODELIST.nnn)" "$err" || fail "$name: $(cat "$err")"
    [ "$(entries "$d")" = "$name " ] || fail "$name: the directory holds $(entries "$d")"
    # Beside an older nodelist it is passed over.
    cp "$week1" "$d/NODELIST.100" && touch -d "@$t0" "$d/NODELIST.100"
    cron "$d"
    expectFiltered "$d/NODELIST.100" "$d/nodelist.out"
done
# A directory of a nodelist's name is not one.
d=$scratch/names-directory
mkdir -p "$d/NODELIST.140"
cp "$week1" "$d/NODELIST.100" && touch -d "@$t0" "$d/NODELIST.100"
cron "$d"
expectFiltered "$d/NODELIST.100" "$d/nodelist.out"

# Across New Year the newest is the one last modified, not the highest day.
case_=new-year
for newer in 003 360; do
    d=$scratch/new-year-$newer
    mkdir "$d"
    cp "$week1" "$d/NODELIST.360" && cp "$week2" "$d/NODELIST.003"
    if [ "$newer" = 003 ]; then
        touch -d "@$((t0 - 6 * day))" "$d/NODELIST.360" && touch -d "@$((t0 + 2 * day))" "$d/NODELIST.003"
    else
        touch -d "@$((t0 + 2 * day))" "$d/NODELIST.360" && touch -d "@$((t0 - 6 * day))" "$d/NODELIST.003"
    fi
    cron "$d"
    expectFiltered "$d/NODELIST.$newer" "$d/nodelist.out"
done
# Within one second, the nanoseconds decide.
d=$scratch/new-year-ns
mkdir "$d"
cp "$week1" "$d/NODELIST.360" && cp "$week2" "$d/NODELIST.003"
touch -d "@$t0.100000000" "$d/NODELIST.360" && touch -d "@$t0.200000000" "$d/NODELIST.003"
cron "$d"
expectFiltered "$d/NODELIST.003" "$d/nodelist.out"

# --output elsewhere: DIRECTORY is left as it was; the lock and the record go beside the output.
case_=output
d=$scratch/output-in elsewhere=$scratch/output-out
mkdir "$d" "$elsewhere"
cp "$week1" "$d/NODELIST.001"
cron --output "$elsewhere/filtered.txt" "$d"
expectFiltered "$d/NODELIST.001" "$elsewhere/filtered.txt"
[ "$(entries "$d")" = "NODELIST.001 " ] || fail "DIRECTORY holds $(entries "$d")"
[ "$(entries "$elsewhere")" = "filtered.txt filtered.txt.lock filtered.txt.source " ] ||
    fail "the output's directory holds $(entries "$elsewhere")"
cron "$d/" --output="$elsewhere/filtered.txt"
expectStatus 0
grep -q 'no new nodelist' "$out" || fail "the same output named the other way: $(cat "$out")"
# A relative directory and output, and a relative SIFT_NL, from another working directory.
(cd "$scratch" && env -i PATH=/usr/bin:/bin HOME="$scratch/home" \
    SIFT_NL="$(realpath --relative-to="$scratch" "$program")" "$helper" --output output-out/relative.out output-in \
    >"$scratch/relative.out" 2>&1)
rc=$?
[ "$rc" -eq 0 ] || fail "relative names: exit $rc: $(cat "$scratch/relative.out")"
cmp -s "$elsewhere/filtered.txt" "$elsewhere/relative.out" || fail "relative names: another output"
tail -n 1 "$scratch/relative.out" | grep -qxF 'sift_nl-weekly: filtered NODELIST.001 into output-out/relative.out' ||
    fail "relative names: $(tail -n 1 "$scratch/relative.out")"

# The helper's own failures: one line on standard error, exit 1, nothing made.
case_=own-failures
d=$scratch/empty
mkdir "$d"
cron "$d"
expectOwnFailure
[ -z "$(entries "$d")" ] || fail "an empty DIRECTORY now holds $(entries "$d")"
cp "$week1" "$d/NODELIST.001"
for arguments in "" "$d $d" "--bogus $d" "-x $d" "--output" "--output= $d" "$scratch/missing" "$d/NODELIST.001" \
                 "--output $scratch/missing/nodelist.out $d" "--output $scratch $d"; do
    # shellcheck disable=SC2086  # the table's entries are split into arguments
    cron $arguments
    expectOwnFailure
done
[ "$(entries "$d")" = "NODELIST.001 " ] || fail "a refused run made $(entries "$d")"
env -i PATH=/usr/bin:/bin HOME="$scratch/home" SIFT_NL="$scratch/no-such-program" "$helper" "$d" >"$out" 2>"$err"
rc=$?
expectOwnFailure
grep -qF "no program $scratch/no-such-program" "$err" || fail "a missing program: $(cat "$err")"
# An output directory the user cannot write.
readOnly=$scratch/read-only
mkdir "$readOnly"
if [ "$(id -u)" -eq 0 ]; then
    asUser() { setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; }
else
    chmod 555 "$readOnly"
    asUser() { "$@"; }
fi
asUser env -i PATH=/usr/bin:/bin HOME="$scratch/home" SIFT_NL="$userProgram" "$userHelper" --output "$readOnly/nodelist.out" "$d" \
    >"$out" 2>"$err"
rc=$?
expectOwnFailure
grep -qxF "sift_nl-weekly: cannot write beside the output in $readOnly: Permission denied" "$err" ||
    fail "a read-only output directory: $(cat "$err")"
[ -z "$(entries "$readOnly")" ] || fail "the read-only directory holds $(entries "$readOnly")"
# --help, and the program found where it was built without SIFT_NL.
cron --help
expectStatus 0
head -n 1 "$out" | grep -qx 'Usage: sift_nl-weekly \[--output FILE\] DIRECTORY' || fail "--help: $(cat "$out")"
grep -qxF "The program run is $program (SIFT_NL names another)." "$out" || fail "--help names another program"
env -i PATH=/usr/bin:/bin HOME="$scratch/home" "$helper" --output "$scratch/found.out" "$d" >"$out" 2>"$err"
rc=$?
expectFiltered "$d/NODELIST.001" "$scratch/found.out"

# Two runs at once: the second waits for the first, then finds nothing new.
case_=two-at-once
d=$scratch/two
mkdir "$d"
cp "$week1" "$d/NODELIST.001"
cat >"$scratch/slow-program" <<EOF
#!/bin/sh
echo started >>"$scratch/slow.count"
sleep 1
exec "$program"
EOF
chmod +x "$scratch/slow-program"
env -i PATH=/usr/bin:/bin HOME="$scratch/home" SIFT_NL="$scratch/slow-program" "$helper" "$d" \
    >"$scratch/first.out" 2>&1 &
first=$!
tries=0
while [ ! -f "$scratch/slow.count" ] && [ "$tries" -lt 200 ]; do sleep 0.05; tries=$((tries + 1)); done
env -i PATH=/usr/bin:/bin HOME="$scratch/home" SIFT_NL="$scratch/slow-program" "$helper" "$d" \
    >"$scratch/second.out" 2>&1
second=$?
wait "$first"
first=$?
[ "$first" -eq 0 ] && [ "$second" -eq 0 ] || fail "exit statuses $first and $second"
[ "$(wc -l <"$scratch/slow.count")" -eq 1 ] || fail "the program ran $(wc -l <"$scratch/slow.count") times"
tail -n 1 "$scratch/first.out" | grep -qx 'sift_nl-weekly: filtered NODELIST.001 into .*' ||
    fail "the first run: $(cat "$scratch/first.out")"
grep -qx 'sift_nl-weekly: no new nodelist: .*' "$scratch/second.out" || fail "the second run: $(cat "$scratch/second.out")"

# Ended by SIGTERM while the program runs: the program is let finish, then the run ends with 143,
# its private directory removed and the output not replaced.
case_=terminated
d=$scratch/terminated
mkdir "$d"
cp "$week1" "$d/NODELIST.001"
cron "$d"
cp "$week2" "$d/NODELIST.008" && touch -d "@$(($(date +%s) + 60))" "$d/NODELIST.008"
cp "$d/nodelist.out" "$scratch/terminated.before"
rm -f "$scratch/slow.count"
env -i PATH=/usr/bin:/bin HOME="$scratch/home" SIFT_NL="$scratch/slow-program" "$helper" "$d" \
    >"$scratch/terminated.out" 2>&1 &
pid=$!
tries=0
while [ ! -f "$scratch/slow.count" ] && [ "$tries" -lt 200 ]; do sleep 0.05; tries=$((tries + 1)); done
ls -d "$d"/.nodelist.out.sift_nl-weekly.* >/dev/null 2>&1 || fail "no private directory while the program runs"
kill -TERM "$pid"
wait "$pid"
rc=$?
[ "$rc" -eq 143 ] || fail "ended by SIGTERM with $rc: $(cat "$scratch/terminated.out")"
cmp -s "$scratch/terminated.before" "$d/nodelist.out" || fail "the output was replaced after SIGTERM"
[ "$(entries "$d")" = "NODELIST.001 NODELIST.008 nodelist.out nodelist.out.lock nodelist.out.source " ] ||
    fail "left behind after SIGTERM: $(entries "$d")"

# The output and then the record reach the disk whole: each file is flushed, renamed into place,
# and its directory flushed, in that order.
case_=durable
if command -v strace >/dev/null 2>&1; then
    d=$scratch/durable
    mkdir "$d"
    cp "$week1" "$d/NODELIST.001"
    # LeakSanitizer cannot work under ptrace: a sanitized program is traced without it.
    env -i PATH=/usr/bin:/bin HOME="$scratch/home" SIFT_NL="$program" ASAN_OPTIONS=detect_leaks=0 \
        strace -f -y -qq -e signal=none -o "$scratch/strace.log" -e trace=fsync,fdatasync,rename,renameat,renameat2 \
        "$helper" "$d" >"$out" 2>"$err"
    rc=$?
    expectStatus 0
    for target in nodelist.out nodelist.out.source; do
        temp=$(sed -n 's|.*rename[^"]*"\([^"]*\)".*"[^"]*/'"$target"'".*) = 0$|\1|p' "$scratch/strace.log")
        [ -n "$temp" ] || { fail "no rename into $target: $(cat "$scratch/strace.log")"; continue; }
        flush=$(grep -n "fsync([0-9]*<$d/\.nodelist\.out\.sift_nl-weekly\.[^/]*/${temp##*/}>) = 0" "$scratch/strace.log" | cut -d: -f1)
        rename=$(grep -n "rename.*\"[^\"]*/$target\".*) = 0\$" "$scratch/strace.log" | cut -d: -f1)
        flushDirectory=$(grep -n "fsync([0-9]*<$d>) = 0" "$scratch/strace.log" | cut -d: -f1 | tr '\n' ' ')
        [ -n "$flush" ] && [ "$flush" -lt "$rename" ] || fail "$target is not flushed before its rename"
        after=
        for line in $flushDirectory; do [ "$line" -gt "$rename" ] && after=$line && break; done
        [ -n "$after" ] || fail "the directory is not flushed after the rename into $target"
    done
    record=$(grep -n 'rename.*/nodelist\.out\.source".*) = 0$' "$scratch/strace.log" | cut -d: -f1)
    output=$(grep -n 'rename.*/nodelist\.out".*) = 0$' "$scratch/strace.log" | cut -d: -f1)
    [ "$output" -lt "$record" ] || fail "the record is renamed before the output"
else
    echo "skipped $case_: no strace"
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures failures"
    exit 1
fi
echo "the weekly helper: every case passed ($runs runs in cron's environment)"
