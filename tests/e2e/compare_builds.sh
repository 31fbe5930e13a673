# Sourced by the scripts that run another build of the program beside the Linux one (under Wine,
# under qemu): the count of failed checks, and the inputs every such comparison runs. The caller
# sets source_dir and defines same_run NAME INPUT, which runs both builds on INPUT ("" for none)
# and fails when they differ.

failures=0
check() {  # name, then the command; a failing command is counted
  local name=$1
  shift
  if "$@"; then echo "ok: $name"; else echo "FAIL: $name"; failures=$((failures + 1)); fi
}

# The sample, the real nodelist beside the checkout where it is there, and no input at all.
check_usual_inputs() {
  check "sample alike" same_run sample "$source_dir/examples/nodelist.199"
  local real=$source_dir/../shared/data/NODELIST.122
  if [ -f "$real" ]; then
    check "real nodelist alike" same_run real "$real"
  else
    echo "skipped: no real nodelist at $real"
  fi
  check "missing input alike" same_run missing ""
}
