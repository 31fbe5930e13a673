#!/usr/bin/env bash
# The Windows build under Wine, through the Linux harness: the end-to-end tests and the terminal test
# with `wine sift_nl.exe` as the program, and the same runs of both builds giving the same bytes.
#   wine_e2e.sh LINUX_BUILD_DIR WINDOWS_BUILD_DIR
set -u
linux=$(realpath "$1")
windows=$(realpath "$2")
source_dir=$(realpath "$(dirname "$0")/../..")
export WINEPREFIX=$windows/wineprefix WINEDLLOVERRIDES="mscoree,mshtml=" WINEDEBUG=-all
command -v wine >/dev/null || { echo "wine is not installed"; exit 1; }
# One Wine server for every run, kept up between them and ended with the script: a server that is
# ending as a program starts can leave that program waiting. Wine's own services start with it,
# away from the output of the runs.
wineserver -k 2>/dev/null; wineserver -w
work=$(mktemp -d)
trap 'rm -rf "$work"; wineserver -k 2>/dev/null' EXIT
{ wineserver -p; wine wineboot; } < /dev/null > /dev/null 2>&1

. "$source_dir/tests/e2e/compare_builds.sh"

SIFT_E2E_RUNNER=wine SIFT_E2E_PROGRAM=$windows/sift_nl.exe SIFT_E2E_HOLDER=$windows/tests/unit/windows/hold_file.exe \
  check "end-to-end tests" "$linux/tests/e2e_tests" --gtest_brief=1
check "terminal test" "$source_dir/tests/e2e/terminal_test.sh" "$windows/sift_nl.exe" wine

# The same input through both builds: nodelist.out, the messages and the exit code alike.
same_run() {  # name, input file or "" for none, "pipe" to send the messages through a pipe
  local name=$1 input=$2 pipe=${3:-}
  local tail="> messages"
  [ -n "$pipe" ] && tail="| cat > messages"

  for build in linux windows; do
    mkdir -p "$work/$name/$build"
    [ -n "$input" ] && cp "$input" "$work/$name/$build/nodelist.199"
  done
  (cd "$work/$name/linux" && eval "'$linux/sift_nl' < /dev/null $tail; echo \${PIPESTATUS[0]} > status")
  (cd "$work/$name/windows" && eval "wine '$windows/sift_nl.exe' < /dev/null $tail; echo \${PIPESTATUS[0]} > status")
  local f
  for f in status messages nodelist.out; do
    if [ -e "$work/$name/linux/$f" ] || [ -e "$work/$name/windows/$f" ]; then
      cmp -s "$work/$name/linux/$f" "$work/$name/windows/$f" || { echo "$name: $f differs"; return 1; }
    fi
  done
  echo "$name: exit $(cat "$work/$name/linux/status"), $(wc -c < "$work/$name/linux/messages") bytes of messages alike"
}
check_usual_inputs
check "sample through a pipe alike" same_run piped "$source_dir/examples/nodelist.199" pipe

echo "wine end-to-end: $failures failed"
[ "$failures" == 0 ]
