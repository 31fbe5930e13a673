#!/usr/bin/env bash
# Times the filter on a large generated nodelist (about 120 MB): the host binary when it is built,
# and always the whole program on the simulated machine (store_throughput, best of 5).
#
#   bench/store_bench.sh            this tree
#   bench/store_bench.sh REV        this tree and the tree of git revision REV, built the same way
#
# Everything it makes goes under bench/out/.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/bench/out"
bytes=${BENCH_BYTES:-120000000}
runs=${BENCH_RUNS:-5}
mkdir -p "$out"

build() {  # build SOURCE_DIR: a release build of that tree, in its build/release
    (cd "$1" && cmake --preset release >/dev/null && cmake --build --preset release >/dev/null)
}

# The tree of a revision, with this tree's bench/ laid over it so both are timed by the same code.
export_revision() {
    local dir="$out/rev-$1"
    rm -rf "$dir" && mkdir -p "$dir"
    git -C "$root" archive "$1" | tar -x -C "$dir"
    rm -rf "$dir/bench" && mkdir -p "$dir/bench"
    cp "$root"/bench/*.cpp "$root"/bench/*.h "$root"/bench/CMakeLists.txt "$dir/bench/"
    if ! grep -q 'add_subdirectory(bench)' "$dir/CMakeLists.txt"; then
        printf '\nif(SIFT_BUILD_TESTS)\n  add_subdirectory(bench)\nendif()\n' >>"$dir/CMakeLists.txt"
    fi
    echo "$dir"
}

time_host_binary() {  # time_host_binary BINARY: best wall time of $runs runs in $out/run
    local best="" t
    mkdir -p "$out/run"
    cp "$out/nodelist.199" "$out/run/nodelist.199"
    for ((i = 1; i <= runs; i++)); do
        t=$( { cd "$out/run" && TIMEFORMAT=%R && time "$1" >/dev/null </dev/null; } 2>&1 )
        if [[ -z $best ]] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; fi
    done
    echo "$best"
}

time_tree() {  # time_tree SOURCE_DIR LABEL
    build "$1"
    echo "== $2"
    if [[ -x "$1/build/release/sift_nl" ]]; then
        echo "host binary, best of $runs: $(time_host_binary "$1/build/release/sift_nl") s"
    else
        echo "host binary: not built in this tree (no src/platform/host)"
    fi
    "$1/build/release/bench/store_throughput" "$bytes" "$runs"
}

build "$root"
"$root/build/release/bench/nodelist_gen" "$out/nodelist.199" "$bytes"
echo "input: $out/nodelist.199, $(stat -c %s "$out/nodelist.199") bytes"

if [[ $# -ge 1 ]]; then
    time_tree "$(export_revision "$1")" "revision $1"
fi
time_tree "$root" "this tree"
