#!/usr/bin/env bash
# The end-to-end suite run twice: against the program, and against a build of it with the bulk line
# engine switched off (-DSIFT_FORCE_EXACT=ON), which holds every run to the line-by-line loop. Each
# pass must succeed, and every run of the program in the second must give the same exit code and
# leave the same files (lengths and contents: the output, the messages, the input) as the same run
# in the first. Not compared: runs with a fault aimed at the nth host call of a kind, which the two
# builds number differently, runs under a stack limit (where it is refused depends on the build and
# on chance), and the tests that a build without the engine skips.
#   exact_e2e.sh TEST_BUILD_DIR EXACT_BUILD_DIR
set -u
tests=$(realpath "$1")
exact=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
pass() {  # name, program, SIFT_E2E_EXACT
  local name=$1
  if SIFT_E2E_PROGRAM=$2 SIFT_E2E_EXACT=$3 SIFT_E2E_RECORD=$work/$name \
       ctest --test-dir "$tests" -L e2e -E '^terminal(_edges)?$' --output-on-failure > "$work/$name.log" 2>&1; then
    echo "ok: the end-to-end tests, $name ($(grep -E 'tests passed' "$work/$name.log"))"
  else
    cat "$work/$name.log"
    echo "FAIL: the end-to-end tests, $name"
    failures=$((failures + 1))
  fi
  mkdir -p "$work/$name"
}
pass normal "$tests/sift_nl" 0
pass exact "$exact/sift_nl" 1

# The tests skipped against the build without the engine alone, by the names of their records.
skipped() {  # log
  sed -n -E 's/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: ([^ ]+) .*Skipped.*/\1/p' "$1" | tr '/' '_' | sort
}
comm -13 <(skipped "$work/normal.log") <(skipped "$work/exact.log") > "$work/skipped-exact"

runs=0
for record in "$work"/normal/* "$work"/exact/*; do
  [ -d "$record" ] || continue
  test=$(basename "$record")
  other=$work/exact/$test
  [ "$(dirname "$record")" = "$work/exact" ] && other=$work/normal/$test
  if [ ! -d "$other" ]; then
    if grep -qxF "$test" "$work/skipped-exact"; then continue; fi
    echo "FAIL: $test ran the program in one pass only"
    failures=$((failures + 1))
    continue
  fi
  [ "$(dirname "$record")" = "$work/exact" ] && continue  # compared from the other side
  if ! diff -r "$record" "$other" > "$work/diff"; then
    echo "FAIL: $test differs without the bulk line engine:"
    head -n 20 "$work/diff"
    failures=$((failures + 1))
  fi
  runs=$((runs + $(find "$record" -type f | wc -l)))
done
echo "forced-exact end-to-end: $runs runs compared, $(wc -l < "$work/skipped-exact") tests skipped without the engine," \
     "$failures failed"
[ "$failures" == 0 ]
