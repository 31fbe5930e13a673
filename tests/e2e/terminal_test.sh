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
# No status line: the pane is the whole terminal.
printf 'set -g status off\n' > "$work/tmux.conf"

. "$(dirname "$0")/tmux_harness.sh"
cursor() { tmux -L "$socket" display -p -t "$1" '#{cursor_x} #{cursor_y} #{cursor_flag}'; }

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

# --- Terminals of every size ------------------------------------------------------------------
# The pane's lines and those scrolled off it, wrapped lines joined, trailing blanks and the blank
# lines at the end dropped.
lines() { tmux -L "$socket" capture-pane -p -J -S -100 -t "$1" | sed 's/[[:space:]]*$//' | sed -e :a -e '/^\n*$/{$d;N;ba' -e '}'; }
# The line just above the first line equal to $2, or "(none)".
line_above() { lines "$1" | awk -v want="$2" '$0 == want { print prev; found = 1; exit } { prev = $0 } END { if (!found) print "(none)" }'; }
# The lines above the first line equal to $2, run together: a text the screen split over two
# rows of 40 columns reads whole.
text_above() { lines "$1" | awk -v want="$2" '$0 == want { found = 1; exit } { text = text $0 } END { print found ? text : "(none)" }'; }
# The line above the last line that starts with $2.
line_above_start() { lines "$1" | awk -v want="$2" 'index($0, want) == 1 { above = prev; found = 1 } { prev = $0 } END { print found ? above : "(none)" }'; }
last_line() { lines "$1" | tail -n 1; }
# Only what the pane shows now.
shown() { tmux -L "$socket" capture-pane -p -J -t "$1"; }
ends_with() {  # name text suffix
  case "$2" in *"$3") pass ;; *) fail "$1: expected the end [$3], got [${2: -120}]" ;; esac
}

# After exit the shell's line (here the word SHELL) stands on its own line below the summary or
# the prompt. A normal run of 30 dropped lines, and 20 dropped lines and then a line too long for
# the string store, whose report and prompt must be on screen while the key is awaited.
summary30="Read 30 lines, wrote 0 lines, dropped 30 lines."
report14="Out of string space in module SIFT_NL  at address 0B2E:006B"
prompt="Hit any key to return to system"
d=$work/sizes && mkdir -p "$d/normal" "$d/fatal"
{ for i in $(seq 1 30); do printf 'voxle %d\r\n' "$i"; done; } > "$d/normal/nodelist.199"
{ for i in $(seq 1 20); do printf 'voxle %d\r\n' "$i"; done; head -c 40000 /dev/zero | tr '\0' x; printf '\r\n'; } > "$d/fatal/nodelist.199"
sizes=(80x24 80x23 80x12 80x3 30x10 40x25 100x40)
# The Windows console has no plain-lines presentation for a window narrower than 40 columns.
[ -n "$runner" ] && sizes=(80x24 80x23 80x12 80x3 40x25 100x40)
for size in "${sizes[@]}"; do
  cols=${size%x*} rows=${size#*x}
  start_session "n$size" "$cols" "$rows" "$d/normal" "$program; s=\$?; echo SHELL; (exit \$s)"
  start_session "f$size" "$cols" "$rows" "$d/fatal" "$program; s=\$?; echo SHELL; (exit \$s)"
  if wait_dead "n$size"; then
    ends_with "$size: the last drop and the summary above the shell's line" "$(text_above "n$size" SHELL)" "Dropped line 30$summary30"
    expect_eq "$size: exit code" "0" "$(status "n$size")"
  fi
  sleep 0.5
  expect_eq "$size: the prompt is the last line while the key is awaited" "$prompt" "$(last_line "f$size")"
  expect_eq "$size: an empty line above the prompt" "" "$(line_above "f$size" "$prompt")"
  ends_with "$size: the report above the prompt" "$(text_above "f$size" "$prompt")" "$report14"
  tmux -L "$socket" send-keys -t "f$size" x
  if wait_dead "f$size"; then
    expect_eq "$size: the prompt above the shell's line" "$prompt" "$(line_above "f$size" SHELL)"
    expect_eq "$size: exit code of the report" "14" "$(status "f$size")"
  fi
done

# A resize during a run: the PC screen keeps its 25 rows and the view follows the new size.
d=$work/resize && mkdir -p "$d" && mkfifo "$d/nodelist.199"
start_session resize 80 24 "$d" "$program; s=\$?; echo SHELL; (exit \$s)"
exec 7<> "$d/nodelist.199"
# 32 lines of 16 bytes fill the program's first 512-byte read; it then waits for more.
for i in $(seq 1 32); do printf 'voxle %08d\r\n' "$i"; done >&7
sleep 0.5
tmux -L "$socket" resize-window -t resize -x 80 -y 10
sleep 0.5
expect_eq "resize: the last line printed on the short terminal" "Dropped line 32" "$(last_line resize)"
tmux -L "$socket" resize-window -t resize -x 100 -y 30
sleep 0.5
expect_eq "resize: the whole screen on a taller terminal" "Dropped line 10" "$(row resize 1)"
if [ -n "$runner" ]; then
  # No plain lines on the Windows console: back to 24 rows and to the end.
  tmux -L "$socket" resize-window -t resize -x 80 -y 24
  sleep 0.3
  printf 'last\r\n' >&7
  exec 7>&-
  wait_dead resize && expect_eq "resize: summary above the shell's line" "Read 33 lines, wrote 1 lines, dropped 32 lines." \
    "$(line_above resize SHELL)"
else
# Two rows are too few for the screen: what follows comes as lines, each once.
tmux -L "$socket" resize-window -t resize -x 80 -y 2
sleep 0.3
for i in $(seq 33 64); do printf 'voxle %08d\r\n' "$i"; done >&7
sleep 0.5
expect_eq "resize: plain lines on two rows" "$(for i in $(seq 33 64); do echo "Dropped line $i"; done)" \
  "$(lines resize | sed -n '/^Dropped line 33$/,$p')"
tmux -L "$socket" resize-window -t resize -x 80 -y 24
sleep 0.3
printf 'last\r\n' >&7
exec 7>&-
if wait_dead resize; then
  expect_eq "resize: drawn again, summary above the shell's line" "Read 65 lines, wrote 1 lines, dropped 64 lines." "$(line_above resize SHELL)"
  expect_eq "resize: drawn again, the last drop on the screen" "Dropped line 64" "$(line_above resize "Read 65 lines, wrote 1 lines, dropped 64 lines.")"
fi
fi

# Job control, a FIFO's open that waits, TERM and signals are the Linux host's own: a program
# under a runner (Wine) has none of them.
if [ -z "$runner" ]; then

# --- Job control --------------------------------------------------------------------------------
# Ctrl-Z and fg under bash and dash: at the shell the cursor shows and typing echoes; after fg the
# program's screen is back and keys are not shown; at the end the modes are as before.
for sh in bash dash; do
  name=jobs$sh
  d=$work/$name && mkdir -p "$d" && mkfifo "$d/nodelist.199"
  rm -f "$work/$name.status"
  tmux -L "$socket" -f "$work/tmux.conf" new-session -d -s "$name" -x 80 -y 24 -c "$d" "TERM=screen PS1='$sh\$ ' $sh $([ "$sh" == bash ] && echo --norc --noprofile)"
  sleep 0.3
  tmux -L "$socket" send-keys -t "$name" "stty -a > '$work/$name.before'" Enter
  tmux -L "$socket" send-keys -t "$name" "$program" Enter
  sleep 0.3
  exec 7<> "$d/nodelist.199"
  printf 'a\r\nvoxle\r\n' >&7
  sleep 0.5
  tmux -L "$socket" send-keys -t "$name" C-z
  sleep 0.5
  expect_eq "$name: cursor shown at the shell" "1" "$(cursor "$name" | cut -d' ' -f3)"
  tmux -L "$socket" send-keys -t "$name" "echo typed"
  sleep 0.3
  expect_eq "$name: typing echoed at the shell" "$sh\$ echo typed" "$(last_line "$name")"
  tmux -L "$socket" send-keys -t "$name" C-u "fg" Enter
  sleep 0.5
  expect_eq "$name: the program's screen after fg" "Working..." "$(row "$name" 1)"
  expect_eq "$name: cursor hidden after fg" "0" "$(cursor "$name" | cut -d' ' -f3)"
  expect_eq "$name: the shell's lines are gone" "" "$(shown "$name" | grep -e Stopped -e typed)"
  tmux -L "$socket" send-keys -t "$name" "hidden"
  sleep 0.3
  expect_eq "$name: keys after fg not shown" "" "$(shown "$name" | grep hidden)"
  printf 'voxle\r\n' >&7
  exec 7>&-
  sleep 0.5
  # The keys typed during the run are the shell's, as type-ahead is.
  expect_eq "$name: summary above the shell's prompt" "Read 3 lines, wrote 1 lines, dropped 2 lines." "$(line_above_start "$name" "$sh\$")"
  tmux -L "$socket" send-keys -t "$name" C-u "stty -a > '$work/$name.after'; echo \$? > '$work/$name.status'" Enter
  if wait_dead "$name"; then
    expect_eq "$name: stty -a as before" "$(cat "$work/$name.before")" "$(cat "$work/$name.after")"
  fi
done

# Started in the background with the input missing: the shell's screen is left alone until fg,
# then the report and the prompt are shown and one key, not echoed, ends the run with 53.
name=background
d=$work/$name && mkdir -p "$d"
rm -f "$work/$name.status"
tmux -L "$socket" -f "$work/tmux.conf" new-session -d -s "$name" -x 80 -y 24 -c "$d" "TERM=screen PS1='bash\$ ' bash --norc --noprofile"
sleep 0.3
tmux -L "$socket" send-keys -t "$name" "$program &" Enter
sleep 1
expect_eq "$name: the shell's screen untouched" "" "$(shown "$name" | grep -e Working -e 'Hit any')"
tmux -L "$socket" send-keys -t "$name" "fg" Enter
sleep 0.7
expect_eq "$name: the prompt after fg" "$prompt" "$(last_line "$name")"
expect_eq "$name: the report after fg" "File not found in module SIFT_NL  at address 0B2E:0034" "$(row "$name" 3)"
tmux -L "$socket" send-keys -t "$name" q
sleep 0.5
tmux -L "$socket" send-keys -t "$name" "echo \$? > '$work/$name.status'" Enter
if wait_dead "$name"; then
  expect_eq "$name: exit code" "53" "$(status "$name")"
  expect_eq "$name: the key not echoed" "" "$(lines "$name" | grep -x -e 'q' -e "${prompt}q")"
fi

# A run that ends while it is in the background leaves the shell's screen and writes its messages
# as lines.
name=bgend
d=$work/$name && mkdir -p "$d" && crlf_file "1,first" "2,VoXlE" "3,third" > "$d/nodelist.199"
tmux -L "$socket" -f "$work/tmux.conf" new-session -d -s "$name" -x 80 -y 24 -c "$d" "TERM=screen PS1='bash\$ ' bash --norc --noprofile"
sleep 0.3
tmux -L "$socket" send-keys -t "$name" "echo before; $program &" Enter
sleep 1
expect_eq "$name: the shell's lines kept" "before" "$(row "$name" 2)"
expect_eq "$name: the messages as lines" "$(printf 'bash$ Working...\nDropped line 2\nRead 3 lines, wrote 2 lines, dropped 1 lines.')" \
  "$(shown "$name" | sed -n '4,6p' | sed 's/[[:space:]]*$//')"

# An open that waits (a FIFO with no writer yet) has "Working..." on screen meanwhile.
d=$work/openwait && mkdir -p "$d" && mkfifo "$d/nodelist.199"
start_session openwait 80 24 "$d"
sleep 0.5
expect_eq "openwait: Working... while the open waits" "Working..." "$(row openwait 1)"
expect_eq "openwait: cursor hidden while the open waits" "0" "$(cursor openwait | cut -d' ' -f3)"
exec 7<> "$d/nodelist.199"
exec 7>&-
wait_dead openwait && expect_eq "openwait: exit code" "0" "$(status openwait)"

# --- Terminals that cannot be drawn on and redirected output -----------------------------------
# TERM=dumb and no TERM: the messages as lines in order and no escape byte.
d=$work/plain && mkdir -p "$d" && crlf_file "1,first" "2,VoXlE" "3,third" > "$d/nodelist.199"
for term in dumb unset; do
  rm -f "$d/typescript"
  if [ "$term" == unset ]; then set_term="unset TERM"; else set_term="TERM=$term"; fi
  tmux -L "$socket" -f "$work/tmux.conf" new-session -d -s "plain$term" -x 80 -y 24 -c "$d" \
    "$set_term; script -qfec "$program" typescript > /dev/null; echo \$? > '$work/plain$term.status'; exec sleep 600"
  if wait_dead "plain$term"; then
    body=$(sed -e '1d' -e '$d' "$d/typescript" | tr -d '\r')
    expect_eq "TERM $term: no escape byte" "0" "$(grep -c $'\x1b' <<< "$body")"
    expect_eq "TERM $term: the messages in order" \
      "$(printf 'Working...\nDropped line 2\nRead 3 lines, wrote 2 lines, dropped 1 lines.')" "$body"
  fi
done

# Killed by SIGTERM with standard output redirected: the log holds what was produced so far.
d=$work/termlog && mkdir -p "$d" && mkfifo "$d/nodelist.199"
start_session termlog 80 24 "$d" "$program > log"
exec 7<> "$d/nodelist.199"
# 512 bytes, every other line with the key; the program then waits for more.
for i in $(seq 1 32); do if [ $((i % 2)) == 0 ]; then printf 'voxle %08d\r\n' "$i"; else printf 'keep. %08d\r\n' "$i"; fi; done >&7
sleep 0.5
kill -s TERM "$(program_pid termlog)"
exec 7>&-
if wait_dead termlog; then
  expect_eq "termlog: ended by the signal" "143" "$(status termlog)"
  expect_eq "termlog: the log so far" "$(crlf_file "Working..." $(for i in $(seq 2 2 32); do echo "Dropped_line_$i"; done) | tr _ ' ' | od -c)" "$(od -c < "$d/log")"
fi

fi

echo "$passes passed, $failures failed"
[ "$failures" == 0 ]
