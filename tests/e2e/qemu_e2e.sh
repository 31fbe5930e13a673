#!/usr/bin/env bash
# An ARM build under qemu-user, through the Linux harness: the end-to-end tests with the ARM program
# run by the emulator (the kernel-fault tests are the x86-64 build's alone: under qemu they would
# measure qemu), then the same inputs through both builds giving the same bytes: the sample, the
# real nodelist, the bench's generated nodelists, and inputs of long lines, drops and lines across
# every block edge. Extra arguments after the two builds are the emulator's (-cpu cortex-r5f, say,
# for a 32-bit ARM processor without NEON). --fifo-gb N first streams an N GB input through a FIFO
# to the ARM program and checks its counts and output; --sparse adds a sparse input of 4.25 GiB with
# lines before, across and past the 4 GiB mark to the inputs compared (a minute or so).
#   qemu_e2e.sh [--fifo-gb N] [--sparse] LINUX_BUILD_DIR ARM_BUILD_DIR [EMULATOR_OPTION...]
set -u
fifo_gb=0
sparse=no
while [ $# -gt 0 ]; do
  case "$1" in
    --fifo-gb) fifo_gb=$2; shift 2 ;;
    --sparse) sparse=yes; shift ;;
    *) break ;;
  esac
done
linux=$(realpath "$1")
arm=$(realpath "$2")
shift 2
source_dir=$(realpath "$(dirname "$0")/../..")
case "$(file -b "$arm/sift_nl")" in
  *aarch64*) emulator=qemu-aarch64 ;;
  *ARM*) emulator=qemu-arm ;;
  *) echo "$arm/sift_nl is not an ARM program"; exit 1 ;;
esac
command -v "$emulator" >/dev/null || { echo "$emulator is not installed (qemu-user)"; exit 1; }
runner="$emulator $*"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# What a fault could make of an output is bounded: 8 GB, past the largest run here.
ulimit -f $((8 << 20))

. "$source_dir/tests/e2e/compare_builds.sh"

if [ "$fifo_gb" != 0 ]; then
  printf '#!/bin/sh\nexec %s %s "$@"\n' "$runner" "$arm/sift_nl" > "$work/under-qemu"
  chmod +x "$work/under-qemu"
  # The bench checks the counts, the messages and the output's checksum against its own reference;
  # its memory targets are the native program's, and under qemu the emulator's memory counts too.
  fifo_run() {
    python3 "$source_dir/bench/bench.py" --bin "$work/under-qemu" --tables "" --fifo --fifo-gb "$fifo_gb" \
      --work "$work/bench" > "$work/fifo.log" 2>&1
    grep '^FIFO run: .* match the reference$' "$work/fifo.log" || { cat "$work/fifo.log"; return 1; }
  }
  check "$fifo_gb GB through a FIFO" fifo_run
  rm -rf "$work/bench"
fi

# The emulator opens the program as the user a test runs it as (an unprivileged one, for the
# permission cases), and the build may lie in a private directory (a CI checkout under mktemp -d):
# those runs take a copy that every user can read.
mkdir "$work/program" && cp "$arm/sift_nl" "$work/program/" && chmod 755 "$work" "$work/program" || exit 1
SIFT_E2E_RUNNER=$runner SIFT_E2E_EMULATED=1 SIFT_E2E_PROGRAM=$work/program/sift_nl check "end-to-end tests" "$linux/tests/e2e_tests" --gtest_brief=1

# The same input through both builds: nodelist.out, the messages and the exit code alike.
same_run() {  # name, input file or "" for none
  local name=$1 input=$2
  for build in linux arm; do
    mkdir -p "$work/$name/$build"
    [ -n "$input" ] && cp "$input" "$work/$name/$build/nodelist.199"
  done
  (cd "$work/$name/linux" && "$linux/sift_nl" < /dev/null > messages; echo $? > status)
  (cd "$work/$name/arm" && $runner "$arm/sift_nl" < /dev/null > messages; echo $? > status)
  local f
  for f in status messages nodelist.out; do
    if [ -e "$work/$name/linux/$f" ] || [ -e "$work/$name/arm/$f" ]; then
      cmp -s "$work/$name/linux/$f" "$work/$name/arm/$f" || { echo "$name: $f differs"; return 1; }
    fi
  done
  echo "$name: exit $(cat "$work/$name/linux/status"), $(wc -c < "$work/$name/linux/messages") bytes of messages," \
       "$(wc -c 2>/dev/null < "$work/$name/linux/nodelist.out" || echo no) bytes of nodelist.out alike"
  rm -rf "${work:?}/$name"
}
check_usual_inputs

mkdir -p "$work/inputs"
for sized in 1000000:1 3000000:2 20000000:3; do
  python3 "$source_dir/bench/nodelist_gen.py" "${sized%:*}" "${sized#*:}" > "$work/inputs/gen-${sized%:*}-${sized#*:}.199"
done
# Long lines up to and past the store's room, one to an input (the first that does not fit ends the
# run); lines of every length from 0 to 1100 bytes, so that every block edge falls at every place
# of a line; the drop key at every place of a line around a block edge.
python3 - "$work/inputs" <<'PY'
import sys
out = sys.argv[1]
def write(name, data):
    open("%s/%s.199" % (out, name), "wb").write(data)
for n in (20000, 29000, 29900, 30000, 30100, 30500, 31000, 32766, 32767, 40000):
    write("long-%d" % n, b"1,first\r\n" + b"x" * (n - 5) + b"VOXLE\r\n" + b"y" * n + b"\r\nlast\r\n\x1a")
# A line at the edge of the store's room with both files open: a few bytes of room more or less
# (as a record of another size would give) keep it or end the run.
for n in range(30040, 30140, 6):
    write("room-edge-%d" % n, b"first\r\n" + b"x" * n + b"\r\nlast\r\n\x1a")
write("long-pair", b"".join(b"z" * n + b"\r\n" for n in (15000, 15000, 20000, 29000, 100)) + b"\x1a")
write("every-length", b"".join(bytes((97 + n % 26,)) * n + b"\r\n" for n in range(1101)) + b"\x1a")
lines = []
for at in range(0, 600):
    lines.append(b"k" * at + (b"vOxLe" if at % 3 else b"VOXLE") + b"q" * (600 - at))
    lines.append(b"ordinary line %d" % at)
write("drops", b"\r\n".join(lines) + b"\r\n\x1a")
write("mixed-ends", b"a\rb\r\nc\nd\r\n\x00e\r\n\r\n\r\rf\r\n" * 2000 + b"tail")
PY
if [ "$sparse" == yes ]; then
  python3 - "$work/inputs/sparse-past-4g.199" <<'PY'
import sys
with open(sys.argv[1], "wb") as f:
    f.write(b"first\r\n")
    f.seek((1 << 32) - 3)
    f.write(b"edge VOXLE\r\nafter\r\n")  # the line that holds the 4 GiB mark is dropped
    f.seek((1 << 32) + (1 << 28))
    f.write(b"last\r\n\x1a")
PY
fi
for input in "$work"/inputs/*.199; do
  name=$(basename "$input" .199)
  check "$name alike" same_run "$name" "$input"
done

echo "qemu end-to-end ($runner): $failures failed"
[ "$failures" == 0 ]
