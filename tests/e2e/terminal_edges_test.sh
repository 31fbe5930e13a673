#!/usr/bin/env bash
# The program at the edges a real terminal reaches: the suspend key at the prompt, runs that end in
# the background, terminals shrunk or narrowed under a drawn screen, the bytes of the first frame,
# a report on a short terminal whose text has scrolled, a stop continued at once and then ended.
# Each case runs in tmux on a socket of this script's own.
#   terminal_edges_test.sh SIFT_NL_BINARY
set -u
binary=$(realpath "$1")
program="'$binary'"
command -v tmux >/dev/null || { echo "tmux is not installed"; exit 1; }
command -v dash >/dev/null || { echo "dash is not installed"; exit 1; }
command -v script >/dev/null || { echo "script is not installed"; exit 1; }

work=$(mktemp -d)
socket="term-$$"
trap 'tmux -L "$socket" kill-server 2>/dev/null; rm -rf "$work"' EXIT
printf 'set -g status off\nset -g history-limit 2000\n' > "$work/tmux.conf"

. "$(dirname "$0")/tmux_harness.sh"

# start_shell NAME SHELL DIR: an interactive bash or dash, its prompt "SHELL$ ", 80 x 24.
start_shell() {
  local name=$1 sh=$2 dir=$3
  rm -f "$work/$name.status"
  tmux -L "$socket" -f "$work/tmux.conf" new-session -d -s "$name" -x 80 -y 24 -c "$dir" \
    "TERM=screen PS1='$sh\$ ' $sh $([ "$sh" == bash ] && echo --norc --noprofile)"
  sleep 0.3
}
send() { tmux -L "$socket" send-keys -t "$@"; }
resize() { tmux -L "$socket" resize-window -t "$1" -x "$2" -y "$3"; }
cursor_shown() { tmux -L "$socket" display -p -t "$1" '#{cursor_flag}'; }
# The pane's lines and those scrolled off it, wrapped lines joined, trailing blanks and the blank
# lines at the end dropped.
lines() { tmux -L "$socket" capture-pane -p -J -S - -t "$1" | sed 's/[[:space:]]*$//' | sed -e :a -e '/^\n*$/{$d;N;ba' -e '}'; }
# The same as the terminal shows them, a row a line, blank ones dropped: a terminal that rewraps
# the drawn rows of 80 columns on 40 marks each as going on in the next, which -J would join.
rows_seen() { tmux -L "$socket" capture-pane -p -S - -t "$1" | sed 's/[[:space:]]*$//' | sed '/^$/d'; }
shown() { tmux -L "$socket" capture-pane -p -J -t "$1" | sed 's/[[:space:]]*$//' | sed -e :a -e '/^\n*$/{$d;N;ba' -e '}'; }
last_line() { lines "$1" | tail -n 1; }
line_above() { lines "$1" | awk -v want="$2" '$0 == want { print prev; found = 1; exit } { prev = $0 } END { if (!found) print "(none)" }'; }
# The program's messages among the pane's lines, in order, wherever a line starts (a shell's
# prompt may stand in front of the first).
messages() {
  lines "$1" | grep -oE '(Working\.\.\.|Dropped line [0-9]+|Read [0-9]+ lines, wrote [0-9]+ lines, dropped [0-9]+ lines\.)$'
}
program_pid() { pgrep -P "$(tmux -L "$socket" display -p -t "$1" '#{pane_pid}')" -f "$binary" | head -n 1; }
drops() { for i in $(seq "$1" "$2"); do printf 'voxle %08d\r\n' "$i"; done; }  # 16 bytes each
expected_messages() {  # DROPS [LINES]: Working..., each drop, the summary
  echo "Working..."
  for i in $(seq 1 "$1"); do echo "Dropped line $i"; done
  echo "Read ${2:-$1} lines, wrote $(( ${2:-$1} - $1 )) lines, dropped $1 lines."
}
prompt="Hit any key to return to system"
report53="File not found in module SIFT_NL  at address 0B2E:0034"
report14="Out of string space in module SIFT_NL  at address 0B2E:006B"

# --- The suspend key at the prompt ---------------------------------------------------------------
# Ctrl-Z at "Hit any key" stops the job as anywhere else: the shell gets the terminal with the
# cursor shown and echo on; fg draws the prompt again and the wait goes on; Ctrl-C is the key.
state() { ps -o stat= -p "$1" | cut -c1; }
for sh in bash dash; do
  name=promptstop$sh
  d=$work/$name && mkdir -p "$d"
  start_shell "$name" "$sh" "$d"
  send "$name" "stty -a > '$work/$name.before'" Enter
  send "$name" "$program" Enter
  sleep 1
  pid=$(program_pid "$name")
  expect_eq "$name: the prompt" "$prompt" "$(last_line "$name")"
  send "$name" C-z
  sleep 0.5
  expect_eq "$name: the job stopped, not ended by the key" "T" "$(state "$pid")"
  expect_eq "$name: cursor shown at the shell" "1" "$(cursor_shown "$name")"
  send "$name" "echo typed"
  sleep 0.3
  expect_eq "$name: typing echoed at the shell" "$sh\$ echo typed" "$(last_line "$name")"
  send "$name" C-u "fg" Enter
  sleep 0.7
  expect_eq "$name: the prompt drawn again after fg" "$prompt" "$(last_line "$name")"
  expect_eq "$name: the report drawn again after fg" "$report53" "$(row "$name" 3)"
  expect_eq "$name: cursor hidden after fg" "0" "$(cursor_shown "$name")"
  expect_eq "$name: still waiting after fg" "S" "$(state "$pid")"
  send "$name" C-c
  sleep 0.5
  send "$name" "echo \$? > '$work/$name.code'; stty -a > '$work/$name.after'; echo done > '$work/$name.status'" Enter
  if wait_dead "$name"; then
    expect_eq "$name: Ctrl-C is the key" "53" "$(cat "$work/$name.code")"
    expect_eq "$name: stty -a as before" "$(cat "$work/$name.before")" "$(cat "$work/$name.after")"
  fi
done

# In plain lines there is no screen to draw again: the prompt is written again as a line after fg.
name=promptstopplain
d=$work/$name && mkdir -p "$d"
start_shell "$name" bash "$d"
send "$name" "TERM=dumb $program" Enter
sleep 1
pid=$(program_pid "$name")
send "$name" C-z
sleep 0.5
expect_eq "$name: the job stopped" "T" "$(state "$pid")"
send "$name" "fg" Enter
sleep 0.7
expect_eq "$name: the prompt again after fg" "$prompt" "$(last_line "$name")"
send "$name" C-c
sleep 0.5
send "$name" "echo \$? > '$work/$name.status'" Enter
wait_dead "$name" && expect_eq "$name: Ctrl-C is the key" "53" "$(status "$name")"

# --- Runs that end in the background -------------------------------------------------------------
# Every message as a line, from "Working..." on, in order and once, however many scrolled off the
# screen meanwhile: drawn, on a terminal that cannot be drawn on, and after Ctrl-Z and bg. A
# thousand drops are more lines than the program holds back at once.
for run in screen:30 dumb:30 screen:1000; do
  term=${run%:*} count=${run#*:}
  name=bgend$term$count
  d=$work/$name && mkdir -p "$d" && drops 1 "$count" > "$d/nodelist.199"
  start_shell "$name" bash "$d"
  send "$name" "TERM=$term $program &" Enter
  sleep 1
  send "$name" "wait; echo \$? > '$work/$name.status'" Enter
  if wait_dead "$name"; then
    expect_eq "$name: every message once, in order" "$(expected_messages "$count")" "$(messages "$name")"
    expect_eq "$name: exit code" "0" "$(status "$name")"
  fi
done

name=bgafterstop
d=$work/$name && mkdir -p "$d" && mkfifo "$d/nodelist.199"
start_shell "$name" bash "$d"
send "$name" "$program" Enter
sleep 0.3
exec 7<> "$d/nodelist.199"
drops 1 10 >&7  # the program reads what is there and waits for more
sleep 0.5
expect_eq "$name: drawn before the stop" "Dropped line 10" "$(row "$name" 11)"
send "$name" C-z
sleep 0.5
send "$name" "bg" Enter
sleep 0.5
drops 11 64 >&7
sleep 0.3
exec 7>&-
sleep 1
send "$name" "wait; echo \$? > '$work/$name.status'" Enter
if wait_dead "$name"; then
  expect_eq "$name: each message once, in order, drawn or as lines" "$(expected_messages 64)" "$(messages "$name")"
fi

# --- Terminals made smaller under the drawn screen -----------------------------------------------
# A resize at the prompt draws the screen anew; shrunk to two rows after it, the terminal still
# shows the prompt and, above the empty line, the report.
d=$work/fatal20 && mkdir -p "$d"
{ drops 1 20; head -c 40000 /dev/zero | tr '\0' x; printf '\r\n'; } > "$d/nodelist.199"
name=shrink
start_session "$name" 80 12 "$d" "$program; s=\$?; echo SHELL; (exit \$s)"
sleep 1
resize "$name" 80 24
sleep 0.5
expect_eq "$name: 80x24, the prompt" "$prompt" "$(last_line "$name")"
resize "$name" 80 2
sleep 0.5
expect_eq "$name: 80x2, the prompt in view" "$prompt" "$(shown "$name" | tail -n 1)"
expect_eq "$name: 80x2, the empty line above it in view" "2" "$(shown "$name" | wc -l)"
expect_eq "$name: 80x2, the report above the empty line" "$report14" "$(lines "$name" | tail -n 3 | head -n 1)"
send "$name" x
if wait_dead "$name"; then
  expect_eq "$name: the prompt above the shell's line" "$prompt" "$(line_above "$name" SHELL)"
  expect_eq "$name: exit code" "14" "$(status "$name")"
fi

# Narrowed below the mode's 80 columns: no row is cropped, the messages go on as lines; wide
# enough again, the drawn screen comes back.
name=narrowrun
d=$work/$name && mkdir -p "$d" && mkfifo "$d/nodelist.199"
start_session "$name" 80 24 "$d" "$program; s=\$?; echo SHELL; (exit \$s)"
exec 7<> "$d/nodelist.199"
drops 1 32 >&7
sleep 0.5
resize "$name" 40 24
sleep 0.5
drops 33 64 >&7
sleep 0.5
expect_eq "$name: 40 columns, the new messages as lines" "$(for i in $(seq 33 64); do echo "Dropped line $i"; done)" \
  "$(rows_seen "$name" | sed -n '/^Dropped line 33$/,$p')"
resize "$name" 80 24
sleep 0.5
expect_eq "$name: 80 columns again, the drawn screen" "Dropped line 42" "$(row "$name" 1)"
expect_eq "$name: 80 columns again, cursor hidden" "0" "$(cursor_shown "$name")"
resize "$name" 40 24
sleep 0.5
printf 'last\r\n' >&7
exec 7>&-
if wait_dead "$name"; then
  expect_eq "$name: the summary whole on 40 columns" "Read 65 lines, wrote 1 lines, dropped 64 lines." "$(line_above "$name" SHELL)"
  expect_eq "$name: the last drop above it" "Dropped line 64" "$(line_above "$name" "Read 65 lines, wrote 1 lines, dropped 64 lines.")"
fi

name=narrowprompt
d=$work/$name && mkdir -p "$d"
start_session "$name" 80 24 "$d" "$program; s=\$?; echo SHELL; (exit \$s)"
sleep 1
resize "$name" 40 24
sleep 0.5
expect_eq "$name: 40 columns, the report whole" "$report53" "$(lines "$name" | grep -F 'File not found')"
expect_eq "$name: 40 columns, the prompt last" "$prompt" "$(last_line "$name")"
send "$name" x
if wait_dead "$name"; then
  expect_eq "$name: the prompt above the shell's line" "$prompt" "$(rows_seen "$name" | grep -B1 -x SHELL | head -n 1)"
  expect_eq "$name: exit code" "53" "$(status "$name")"
fi

# --- The first frame ------------------------------------------------------------------------------
# The cursor is hidden before the first frame clears the terminal or writes "Working...".
name=firstframe
d=$work/$name && mkdir -p "$d" && crlf_file "1,first" "2,VoXlE" > "$d/nodelist.199"
start_session "$name" 80 24 "$d" "script -qfec \"$program\" typescript > /dev/null"
if wait_dead "$name"; then
  at() { LC_ALL=C grep -abo -F -- "$1" "$d/typescript" | head -n 1 | cut -d: -f1; }
  hide=$(at $'\e[?25l') clear=$(at $'\e[2J') working=$(at 'Working...')
  if [ -n "$hide" ] && [ -n "$clear" ] && [ -n "$working" ] && [ "$hide" -lt "$clear" ] && [ "$hide" -lt "$working" ]; then
    pass
  else
    fail "$name: the cursor hidden at byte [$hide], the clear at [$clear], Working... at [$working]"
  fi
fi

# --- A report on a short terminal whose text area has scrolled -----------------------------------
# The lines in view while the key is awaited are all still there, in view or scrolled back, once
# the run has ended; the shell's line follows them.
d=$work/fatal30 && mkdir -p "$d"
{ drops 1 30; head -c 40000 /dev/zero | tr '\0' x; printf '\r\n'; } > "$d/nodelist.199"
for size in 80x12 80x24; do
  name=scrolled$size
  start_session "$name" "${size%x*}" "${size#*x}" "$d" "$program; s=\$?; echo SHELL; (exit \$s)"
  sleep 1
  waiting=$(shown "$name")
  expect_eq "$name: the prompt while waiting" "$prompt" "$(tail -n 1 <<< "$waiting")"
  send "$name" x
  if wait_dead "$name"; then
    expect_eq "$name: every line in view kept, the shell's line after them" "$waiting"$'\n'"SHELL" \
      "$(lines "$name" | tail -n $(( $(wc -l <<< "$waiting") + 1 )))"
  fi
done

# --- Ended while continued at once after a stop --------------------------------------------------
# dash does not put back the modes of a job killed by a signal: the program's own hand-back must
# find its modes recorded as in force after the continue, and echo is on again at the shell.
name=stopterm
d=$work/$name && mkdir -p "$d" && mkfifo "$d/nodelist.199"
start_shell "$name" dash "$d"
send "$name" "$program" Enter
sleep 0.3
exec 7<> "$d/nodelist.199"
printf 'voxle\r\n' >&7
sleep 0.5
pid=$(program_pid "$name")
send "$name" C-z
sleep 0.5
send "$name" "kill -TERM $pid; fg" Enter
sleep 0.7
exec 7>&-
send "$name" "stty -a > '$work/$name.stty'; echo done > '$work/$name.status'" Enter
if wait_dead "$name"; then
  grep -q -- ' echo ' "$work/$name.stty" && pass || fail "$name: echo is off after kill -TERM and fg"
  grep -q -- ' icanon ' "$work/$name.stty" && pass || fail "$name: icanon is off after kill -TERM and fg"
  expect_eq "$name: the program ended" "" "$(pgrep -f "$binary" | grep -x "$pid")"
fi

echo "$passes passed, $failures failed"
[ "$failures" == 0 ]
