#!/usr/bin/env bash
# Coverage of the whole test suite, the end-to-end runs of the program included: builds the coverage
# preset (clang, -fprofile-instr-generate -fcoverage-mapping), runs every test with one profile per
# process, merges them and reports per file. `--posix` limits the report to the POSIX machine;
# `--show FILE` prints FILE's lines and branches with their counts.
set -euo pipefail
cd "$(dirname "$0")/.."

filter=()
show=""
while [ $# -gt 0 ]; do
  case "$1" in
    --posix) filter=(src/platform/posix/) ;;
    --show) show="$2"; shift ;;
    *) echo "usage: $0 [--posix] [--show FILE]" >&2; exit 2 ;;
  esac
  shift
done

build=build/coverage
profiles="$PWD/$build/profiles"
cmake --preset coverage > /dev/null
cmake --build --preset coverage
rm -rf "$profiles" && mkdir -p "$profiles"
# %p: the tests start the program many times and each run writes its own profile. A run killed on
# purpose, or one without memory for its profile, leaves none or a broken one, which the merge
# passes over.
LLVM_PROFILE_FILE="$profiles/%p.profraw" ctest --preset coverage -j "${CTEST_PARALLEL_LEVEL:-$(nproc)}" > "$build/ctest.log" 2>&1 \
  || { tail -30 "$build/ctest.log"; echo "tests failed; coverage not reported" >&2; exit 1; }
llvm-profdata merge -sparse -failure-mode=all "$profiles"/*.profraw -o "$build/all.profdata" 2> "$build/merge.log"

objects=("$build/sift_nl")
for binary in "$build/tests/unit_tests" "$build/tests/unit/posix/host_tests"; do
  [ -x "$binary" ] && objects+=(-object "$binary")
done
sources=("${filter[@]/#/$PWD/}")
[ ${#sources[@]} -eq 0 ] && sources=("$PWD/src/")
if [ -n "$show" ]; then
  llvm-cov show -instr-profile="$build/all.profdata" -show-branches=count -show-line-counts-or-regions "${objects[@]}" "$PWD/$show"
else
  llvm-cov report -instr-profile="$build/all.profdata" -show-branch-summary "${objects[@]}" "${sources[@]}"
fi
