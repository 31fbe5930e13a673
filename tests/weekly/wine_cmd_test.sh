#!/bin/sh
# sift_nl-weekly.cmd under Wine's cmd with the Windows build beside it, as Task Scheduler would run
# it: a first run, nothing new, a failing week that keeps the previous output, the names it takes
# and leaves, the newest by date across New Year, another OUTPUT, and its own failures. WINEPREFIX
# names the Wine prefix to run in.
#   wine_cmd_test.sh SIFT_NL_EXE SIFT_NL_WEEKLY_CMD SAMPLE
set -u
exe=$(realpath "$1") script=$(realpath "$2") sample=$(realpath "$3")
: "${WINEPREFIX:?WINEPREFIX names the Wine prefix}"
export WINEDEBUG=-all
# One Wine server for every run: a server ending as the next program starts can fail that start.
wineserver -p
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
case_=
fail() {
    printf 'FAIL %s: %s\n' "$case_" "$*"
    failures=$((failures + 1))
}
windows() { printf 'Z:%s' "$1" | tr / '\\'; }

# The helper installed as the zip holds it: the script beside sift_nl.exe.
mkdir "$scratch/bin"
cp "$exe" "$scratch/bin/sift_nl.exe"
cp "$script" "$scratch/bin/sift_nl-weekly.cmd"
helper=$(windows "$scratch/bin/sift_nl-weekly.cmd")
runs=0
weekly() {
    runs=$((runs + 1))
    out=$scratch/run$runs.out err=$scratch/run$runs.err
    wine cmd /c "$helper" "$@" </dev/null >"$out" 2>"$err"
    rc=$?
}
expectStatus() {
    [ "$rc" -eq "$1" ] || fail "exit code $rc, not $1: $(cat "$out" "$err")"
}
lastLine() { tr -d '\r' <"$out" | sed -n '$p'; }
mtime() { stat -c '%.9Y' -- "$1"; }
entries() { ls -A "$1" | tr '\n' ' '; }
expectOwnFailure() {
    expectStatus 1
    [ "$(tr -d '\r' <"$err" | grep -c .)" -eq 1 ] || fail "not one line on standard error: $(cat "$err")"
}

# The program run directly on FILE under Wine: the output a run of the helper must give.
reference() {
    ref=$(mktemp -d "$scratch/reference.XXXXXX")
    cp "$1" "$ref/nodelist.199"
    (cd "$ref" && wine "$scratch/bin/sift_nl.exe" </dev/null >messages 2>&1)
}
expectFiltered() {
    file=$1 output=$2
    expectStatus 0
    reference "$file"
    cmp -s "$ref/nodelist.out" "$output" || fail "$output is not the direct run's output"
    lastLine | grep -qxF "sift_nl-weekly: filtered ${file##*/} into $(windows "$output")" ||
        fail "the last line: $(lastLine)"
    tr -d '\r' <"$out" | sed '$d' >"$scratch/shown"
    tr -d '\r' <"$ref/messages" | cmp -s - "$scratch/shown" || fail "the program's messages are not shown: $(cat "$out")"
}

week1=$scratch/week1 week2=$scratch/week2 bad=$scratch/bad
cp "$sample" "$week1"
{ head -n 20 "$sample"; printf ',99,New_node,Somewhere,A_Sysop,-Unpublished-,300\r\n'; } >"$week2"
{ head -n 5 "$sample"; awk 'BEGIN { while (n++ < 40000) printf "x"; printf "\r\n" }'; } >"$bad"
t0=1798761600 day=86400

case_=weeks
d=$scratch/weeks
mkdir "$d"
cp "$week1" "$d/NODELIST.001" && touch -d "@$t0" "$d/NODELIST.001"
weekly "$(windows "$d")"
expectFiltered "$d/NODELIST.001" "$d/nodelist.out"
touch -d "@$((t0 + 3600))" "$d/nodelist.out"
before=$(mtime "$d/nodelist.out")
weekly "$(windows "$d")"
expectStatus 0
lastLine | grep -qxF "sift_nl-weekly: no new nodelist: NODELIST.001 is already filtered into $(windows "$d/nodelist.out")" ||
    fail "nothing new: $(cat "$out" "$err")"
[ "$(mtime "$d/nodelist.out")" = "$before" ] || fail "nothing new, and the output's time changed"
# A failing week keeps the previous output as it was and leaves nothing behind.
cp "$bad" "$d/NODELIST.008" && touch -d "@$((t0 + 7 * day))" "$d/NODELIST.008"
cp "$d/nodelist.out" "$scratch/good.out"
weekly "$(windows "$d")"
expectStatus 14
grep -q 'Out of string space in module SIFT_NL' "$out" || fail "the log lacks the report: $(cat "$out")"
lastLine | grep -q "^sift_nl-weekly: sift_nl failed on NODELIST.008 with exit code 14 (Out of string space .*) after writing 5 lines; .* is kept as it was\$" ||
    fail "the failing run's last line: $(lastLine)"
cmp -s "$scratch/good.out" "$d/nodelist.out" || fail "the failing run changed the output"
[ "$(mtime "$d/nodelist.out")" = "$before" ] || fail "the failing run changed the output's time"
[ "$(entries "$d")" = "NODELIST.001 NODELIST.008 nodelist.out nodelist.out.source " ] || fail "left behind: $(entries "$d")"
# The next week, in lower case, replaces it.
cp "$week2" "$d/nodelist.015" && touch -d "@$((t0 + 14 * day))" "$d/nodelist.015"
weekly "$(windows "$d")"
expectFiltered "$d/nodelist.015" "$d/nodelist.out"

# Across New Year the newest is the one last written; names that do not fit are passed over.
case_=names
d=$scratch/names
mkdir "$d"
cp "$week1" "$d/NODELIST.360" && touch -d "@$((t0 - 6 * day))" "$d/NODELIST.360"
cp "$week2" "$d/NodeList.003" && touch -d "@$((t0 + 2 * day))" "$d/NodeList.003"
for name in NODELIST.12 NODELIST.1234 NODELIST.ZIP NODEDIFF.129 NODELIST.1x9; do
    cp "$week1" "$d/$name" && touch -d "@$((t0 + 3 * day))" "$d/$name"
done
weekly "$(windows "$d")"
expectFiltered "$d/NodeList.003" "$d/nodelist.out"
d=$scratch/none
mkdir "$d"
for name in NODELIST.12 NODELIST.1234 NODELIST.ZIP NODEDIFF.129; do cp "$week1" "$d/$name"; done
weekly "$(windows "$d")"
expectOwnFailure
[ "$(entries "$d")" = "NODEDIFF.129 NODELIST.12 NODELIST.1234 NODELIST.ZIP " ] || fail "made $(entries "$d")"

# OUTPUT elsewhere, and the helper's own failures.
case_=output
d=$scratch/in elsewhere=$scratch/out
mkdir "$d" "$elsewhere"
cp "$week1" "$d/NODELIST.001"
weekly "$(windows "$d")" "$(windows "$elsewhere/filtered.txt")"
expectFiltered "$d/NODELIST.001" "$elsewhere/filtered.txt"
[ "$(entries "$d")" = "NODELIST.001 " ] || fail "DIRECTORY holds $(entries "$d")"
case_=own-failures
weekly
expectStatus 1
weekly "$(windows "$scratch/missing")"
expectOwnFailure
weekly "$(windows "$d")" "$(windows "$elsewhere")"
expectOwnFailure
SIFT_NL='Z:\no\such\sift_nl.exe' weekly "$(windows "$d")"
expectOwnFailure
grep -q 'no program' "$err" || fail "a missing program: $(cat "$err")"

if [ "$failures" -ne 0 ]; then
    echo "$failures failures"
    exit 1
fi
echo "sift_nl-weekly.cmd under Wine's cmd: every case passed ($runs runs)"
