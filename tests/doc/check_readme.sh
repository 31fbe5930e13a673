#!/bin/sh
# The README stays a user's document: short, with the two commands it promises, and with an exit
# code table that names every code the full table in doc/design.md gives, and no other.
#   check_readme.sh SOURCE_DIR
set -u
src=$1
status=0
size=$(wc -c < "$src/README.md")
[ "$size" -le 12288 ] || { echo "README.md is $size bytes, over 12 KB: move detail to doc/"; status=1; }
for command in tools/build-and-run-sample.sh tools/build-and-test.sh; do
    grep -q "^$command\$" "$src/README.md" || { echo "README.md does not show $command"; status=1; }
    [ -x "$src/$command" ] || { echo "$command is not there"; status=1; }
done
codes() { sed -n "/^## $2/,/^## /p" "$1" | sed -n 's/^| \([0-9][0-9]*\) |.*/\1/p' | sort -n; }
codes "$src/README.md" 'The exit code' > "${TMPDIR:-/tmp}/readme-codes.$$"
codes "$src/doc/design.md" 'Exit codes' > "${TMPDIR:-/tmp}/design-codes.$$"
if [ ! -s "${TMPDIR:-/tmp}/readme-codes.$$" ] || ! cmp -s "${TMPDIR:-/tmp}/readme-codes.$$" "${TMPDIR:-/tmp}/design-codes.$$"; then
    echo "the exit codes of README.md and doc/design.md differ:"
    diff "${TMPDIR:-/tmp}/readme-codes.$$" "${TMPDIR:-/tmp}/design-codes.$$"
    status=1
fi
rm -f "${TMPDIR:-/tmp}/readme-codes.$$" "${TMPDIR:-/tmp}/design-codes.$$"
[ "$status" -ne 0 ] || echo "README.md: $size bytes, both commands, $(wc -l < "$src/README.md") lines"
exit "$status"
