# The pieces both tmux scripts share, sourced after they set $binary, $program, $work and $socket:
# the tally of checks, a detached session of a given size that keeps its pane after the program
# ends, and reads of its rows and of the program's exit code.

failures=0
passes=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { passes=$((passes + 1)); }
expect_eq() {  # name expected actual
  if [ "$2" == "$3" ]; then pass; else fail "$1: expected [$2], got [$3]"; fi
}

# start_session NAME COLUMNS ROWS DIR [COMMAND]: after the program ends, its exit code goes to
# NAME.status and the pane stays as the program left it.
start_session() {
  local name=$1 cols=$2 rows=$3 dir=$4 command=${5:-"$program"}
  rm -f "$work/$name.status"
  tmux -L "$socket" -f "$work/tmux.conf" new-session -d -s "$name" -x "$cols" -y "$rows" -c "$dir" \
    "TERM=screen; export TERM; $command; echo \$? > '$work/$name.status'; exec sleep 600"
}

wait_file() {  # name file: waits until the file has something in it
  for _ in $(seq 1 100); do
    [ -s "$2" ] && return 0
    sleep 0.1
  done
  fail "$1: $2 never came"
  return 1
}
wait_dead() { wait_file "$1" "$work/$1.status"; }  # name: waits until the program has ended
status() { cat "$work/$1.status"; }
row() { tmux -L "$socket" capture-pane -p -t "$1" | sed -n "$2p" | sed 's/[[:space:]]*$//'; }
crlf_file() { printf '%s\r\n' "$@"; }
