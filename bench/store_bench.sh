#!/usr/bin/env bash
# Times the filter on a large generated nodelist (about 120 MB, from bench/nodelist_gen.py with
# seed 1, as bench.py makes its inputs), this tree against the tree of a git revision built the
# same way:
#
#   bench/store_bench.sh [REV]      REV defaults to main
#
# Both host binaries run in turn, BENCH_RUNS times each (default 11), in one directory that holds
# the input; the median and the fastest wall time of each are printed, and the ratio of the
# medians. Then store_throughput times whole runs on the simulated machine and the store alone.
# BENCH_BYTES sets the input size, BENCH_DIR where the runs happen (default bench/out/run).
# Everything it makes goes under bench/out/ (and BENCH_DIR).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/bench/out"
rev=${1:-main}
bytes=${BENCH_BYTES:-120000000}
runs=${BENCH_RUNS:-11}
rundir=${BENCH_DIR:-$out/run}
mkdir -p "$out" "$rundir"

build() {  # build SOURCE_DIR BUILD_DIR: a release build of what the timing needs
    cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$2" --target sift_nl store_throughput >/dev/null
}

# The tree of a revision, with this tree's bench/ laid over it so both are timed by the same code.
export_revision() {
    local dir="$out/rev-$1"
    rm -rf "$dir" && mkdir -p "$dir"
    git -C "$root" archive "$1" | tar -x -C "$dir"
    rm -rf "$dir/bench" && mkdir -p "$dir/bench"
    cp "$root"/bench/*.cpp "$root"/bench/CMakeLists.txt "$dir/bench/"
    if ! grep -q 'add_subdirectory(bench)' "$dir/CMakeLists.txt"; then
        printf '\nif(SIFT_BUILD_TESTS)\n  add_subdirectory(bench)\nendif()\n' >>"$dir/CMakeLists.txt"
    fi
    echo "$dir"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
fastest() { sort -n | head -1; }

one_run() {  # one_run BINARY: the wall time of one run in $rundir, in seconds
    local t
    t=$( { cd "$rundir" && TIMEFORMAT=%R && time "$1" >"$out/last-messages" </dev/null; } 2>&1 )
    if ! tail -1 "$out/last-messages" | grep -q '^Read '; then
        echo "$1 did not end with its summary line" >&2
        exit 1
    fi
    echo "$t"
}

before_src=$(export_revision "$rev")
build "$before_src" "$out/build-before"
build "$root" "$out/build-after"
before="$out/build-before/sift_nl"
after="$out/build-after/sift_nl"

python3 "$root/bench/nodelist_gen.py" "$bytes" 1 >"$rundir/nodelist.199"
echo "input: $rundir/nodelist.199, $(stat -c %s "$rundir/nodelist.199") bytes"

# One run of each first, to warm the page cache and check that both give the same output.
one_run "$before" >/dev/null && cp "$rundir/nodelist.out" "$out/nodelist.out.before"
one_run "$after" >/dev/null
cmp -s "$rundir/nodelist.out" "$out/nodelist.out.before" || { echo "the outputs differ" >&2; exit 1; }
rm -f "$out/nodelist.out.before"

: >"$out/times-before" && : >"$out/times-after"
for ((i = 1; i <= runs; i++)); do
    one_run "$before" >>"$out/times-before"
    one_run "$after" >>"$out/times-after"
done
mb=$(awk -v b="$(stat -c %s "$rundir/nodelist.199")" 'BEGIN { printf "%.1f", b / 1e6 }')
med_before=$(median <"$out/times-before")
med_after=$(median <"$out/times-after")
echo "host binary, $runs runs each, $mb MB:"
echo "  $rev:      median $med_before s, fastest $(fastest <"$out/times-before") s"
echo "  this tree: median $med_after s, fastest $(fastest <"$out/times-after") s"
awk -v a="$med_after" -v b="$med_before" 'BEGIN { printf "  this tree / %s: %.3f\n", "'"$rev"'", a / b }'

echo "== simulated machine, $rev"
"$out/build-before/bench/store_throughput" "$rundir/nodelist.199" 5
echo "== simulated machine, this tree"
"$out/build-after/bench/store_throughput" "$rundir/nodelist.199" 5
