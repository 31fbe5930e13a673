#!/usr/bin/env bash
# A bounded fuzz run: run_fuzz.sh FUZZER SECONDS WORKDIR [JOBS [LIBFUZZER OPTIONS...]]
# Starts from the seeds and the regressions and grows a corpus in WORKDIR/corpus. A failing input
# is left in WORKDIR (crash-*, leak-*, timeout-*, oom-*) and makes the script fail; copy it into
# regressions/ once the fault is fixed. JOBS above 1 runs that many fuzzing processes.
set -euo pipefail
fuzzer=$(realpath "$1")
seconds=$2
mkdir -p "$3/corpus"
work=$(realpath "$3")
jobs=${4:-1}
shift $(($# < 4 ? $# : 4))
here=$(cd "$(dirname "$0")" && pwd)

cd "$work"
args=(-max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 -dict="$here/sift_nl.dict"
      -print_final_stats=1 -artifact_prefix="$work/")
if [ "$jobs" -gt 1 ]; then
  args+=(-fork="$jobs")
fi
"$fuzzer" "${args[@]}" "$@" "$work/corpus" "$here/corpus" "$here/regressions"
