#!/usr/bin/env bash
# The program run in a real terminal: tmux runs it in a detached session of a fixed size, and the
# screen and cursor are read back with capture-pane and display.
#   terminal_test.sh SIFT_NL_BINARY [RUNNER]
# RUNNER is a command the program is started under (wine, for the Windows build).
set -u
binary=$(realpath "$1")
runner=${2:-}
program="${runner:+$runner }'$binary'"
command -v tmux >/dev/null || { echo "tmux is not installed"; exit 1; }

work=$(mktemp -d)
socket="sift_nl_test_$$"
trap 'tmux -L "$socket" kill-server 2>/dev/null; rm -rf "$work"' EXIT
failures=0
passes=0
# No status line: the pane is the whole terminal.
printf 'set -g status off\n' > "$work/tmux.conf"

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { passes=$((passes + 1)); }
expect_eq() {  # name expected actual
  if [ "$2" == "$3" ]; then pass; else fail "$1: expected [$2], got [$3]"; fi
}

# start_session NAME COLUMNS ROWS DIR [COMMAND]: after the program ends, its exit code goes to a
# file and the pane stays as the program left it.
start_session() {
  local name=$1 cols=$2 rows=$3 dir=$4 command=${5:-"$program"}
  rm -f "$work/$name.status"
  tmux -L "$socket" -f "$work/tmux.conf" new-session -d -s "$name" -x "$cols" -y "$rows" -c "$dir" \
    "TERM=screen; export TERM; $command; echo \$? > '$work/$name.status'; exec sleep 600"
}

wait_dead() {  # name: waits until the program has ended
  for _ in $(seq 1 100); do
    [ -s "$work/$1.status" ] && return 0
    sleep 0.1
  done
  fail "$1: the program did not end"
  return 1
}

row() { tmux -L "$socket" capture-pane -p -t "$1" | sed -n "$2p" | sed 's/[[:space:]]*$//'; }
cursor() { tmux -L "$socket" display -p -t "$1" '#{cursor_x} #{cursor_y} #{cursor_flag}'; }
status() { cat "$work/$1.status"; }

crlf_file() { printf '%s\r\n' "$@"; }

# A three-line input with the key in line 2.
d=$work/three && mkdir -p "$d" && crlf_file "1,first" "2,VoXlE" "3,third" > "$d/nodelist.199"
start_session three 80 25 "$d"
if wait_dead three; then
  expect_eq "three: row 1" "Working..." "$(row three 1)"
  expect_eq "three: row 2" "Dropped line 2" "$(row three 2)"
  expect_eq "three: row 3" "Read 3 lines, wrote 2 lines, dropped 1 lines." "$(row three 3)"
  expect_eq "three: row 4" "" "$(row three 4)"
  expect_eq "three: cursor at row 4, column 1, shown" "0 3 1" "$(cursor three)"
  expect_eq "three: exit code" "0" "$(status three)"
  expect_eq "three: nodelist.out" "$(crlf_file "1,first" "3,third" | od -c)" "$(od -c < "$d/nodelist.out")"
fi

# 40 dropped lines: on 25 rows the text area scrolls above the reserved bottom row; on 50 rows its
# 49 rows hold them all.
for size in 25 50; do
  d=$work/many$size && mkdir -p "$d"
  { for i in $(seq 1 40); do printf 'voxle %d\r\n' "$i"; done; } > "$d/nodelist.199"
  start_session "many$size" 80 "$size" "$d"
  if wait_dead "many$size"; then
    printed=("Working...")
    for i in $(seq 1 40); do printed+=("Dropped line $i"); done
    printed+=("Read 40 lines, wrote 0 lines, dropped 40 lines.")
    area=$((size - 1))          # rows of the text area; the row under the last line holds the cursor
    total=${#printed[@]}
    shown=$(( total < area - 1 ? total : area - 1 ))
    first=$((total - shown))
    ok=1
    for r in $(seq 1 "$shown"); do
      want=${printed[$((first + r - 1))]}
      got=$(row "many$size" "$r")
      [ "$want" == "$got" ] || { fail "many$size: row $r: expected [$want], got [$got]"; ok=0; }
    done
    [ $ok == 1 ] && pass
    for r in $(seq $((shown + 1)) "$size"); do
      [ -z "$(row "many$size" "$r")" ] || { fail "many$size: row $r is not blank"; ok=0; }
    done
    [ $ok == 1 ] && pass
    expect_eq "many$size: cursor on row $((shown + 1))" "0 $shown 1" "$(cursor "many$size")"
  fi
done

# Standard output redirected to a file: the terminal shows none of the messages.
d=$work/redirected && mkdir -p "$d" && crlf_file "a" "voxle" > "$d/nodelist.199"
start_session redirected 80 25 "$d" "$program > messages.txt"
if wait_dead redirected; then
  expect_eq "redirected: screen row 1" "" "$(row redirected 1)"
  expect_eq "redirected: messages with CR LF" \
    "$(crlf_file "Working..." "Dropped line 2" "Read 2 lines, wrote 1 lines, dropped 1 lines." | od -c)" \
    "$(od -c < "$d/messages.txt")"
fi

# A missing input at the console: the report and the prompt, and one key ends it.
d=$work/missing && mkdir -p "$d"
start_session missing 80 25 "$d"
sleep 1
expect_eq "missing: row 1" "Working..." "$(row missing 1)"
expect_eq "missing: row 2" "" "$(row missing 2)"
expect_eq "missing: row 3" "File not found in module SIFT_NL  at address 0B2E:0034" "$(row missing 3)"
expect_eq "missing: row 4" "" "$(row missing 4)"
expect_eq "missing: row 5" "Hit any key to return to system" "$(row missing 5)"
[ -e "$work/missing.status" ] && fail "missing: ended without waiting for a key" || pass
tmux -L "$socket" send-keys -t missing x
if wait_dead missing; then
  expect_eq "missing: exit code" "53" "$(status missing)"
  expect_eq "missing: cursor shown" "1" "$(cursor missing | cut -d' ' -f3)"
  [ -e "$d/nodelist.out" ] && fail "missing: nodelist.out was created" || pass
fi

# A run held up reading a pipe: Ctrl-C and typed keys neither stop it nor show; at the end echo is on
# again. The pane's shell records the terminal modes after the program.
program_pid() { pgrep -P "$(tmux -L "$socket" display -p -t "$1" '#{pane_pid}')" | head -n 1; }
d=$work/held && mkdir -p "$d" && mkfifo "$d/nodelist.199"
start_session held 80 25 "$d" "$program; s=\$?; stty -a > '$work/held.stty'; (exit \$s)"
exec 7<> "$d/nodelist.199"  # opening both ways never blocks
printf 'a\r\nvoxle\r\n' >&7
sleep 0.5
tmux -L "$socket" send-keys -t held C-c
tmux -L "$socket" send-keys -t held typed
sleep 0.5
[ -e "$work/held.status" ] && fail "held: Ctrl-C ended the run" || pass
expect_eq "held: row 1 while running" "Working..." "$(row held 1)"
expect_eq "held: no typed keys shown" "" "$(tmux -L "$socket" capture-pane -p -t held | grep -e typed -e '\^C')"
exec 7>&-
if wait_dead held; then
  expect_eq "held: row 2" "Dropped line 2" "$(row held 2)"
  expect_eq "held: row 3" "Read 2 lines, wrote 1 lines, dropped 1 lines." "$(row held 3)"
  expect_eq "held: exit code" "0" "$(status held)"
  grep -q -- ' echo ' "$work/held.stty" && pass || fail "held: echo is off after the run"
fi

# Ended by a signal while it runs: the terminal comes back with its cursor shown and echo on. A
# program under a runner (Wine) has no signals of its own, so this is the Linux host's alone.
signals=(TERM HUP QUIT)
[ -n "$runner" ] && signals=()
for sig in "${signals[@]}"; do
  name=signal$sig
  d=$work/$name && mkdir -p "$d" && mkfifo "$d/nodelist.199"
  start_session "$name" 80 25 "$d" "$program; s=\$?; stty -a > '$work/$name.stty'; (exit \$s)"
  exec 7<> "$d/nodelist.199"  # opening both ways never blocks
  printf 'voxle\r\n' >&7
  sleep 0.5
  expect_eq "$name: cursor hidden while running" "0" "$(cursor "$name" | cut -d' ' -f3)"
  kill -s "$sig" "$(program_pid "$name")"
  exec 7>&-
  if wait_dead "$name"; then
    expect_eq "$name: ended by the signal" "$((128 + $(kill -l "$sig")))" "$(status "$name")"
    expect_eq "$name: cursor shown" "1" "$(cursor "$name" | cut -d' ' -f3)"
    grep -q -- ' echo ' "$work/$name.stty" && pass || fail "$name: echo is off after the signal"
  fi
done

echo "$passes passed, $failures failed"
[ "$failures" == 0 ]
