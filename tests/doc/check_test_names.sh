#!/bin/sh
# The names of the tests are the same from run to run and from build to build: each GoogleTest
# program lists its tests twice, and the two lists must agree and show no value as a dump of its
# bytes (which carries addresses) or as a bare address.
#   check_test_names.sh PROGRAM...
set -u
status=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for program in "$@"; do
    name=$(basename "$program")
    "$program" --gtest_list_tests > "$work/first" || { echo "$name: the list failed"; status=1; continue; }
    "$program" --gtest_list_tests > "$work/second" || { echo "$name: the list failed"; status=1; continue; }
    if ! cmp -s "$work/first" "$work/second"; then
        echo "$name: two lists differ:"; diff "$work/first" "$work/second" | head -n 10; status=1
    fi
    dumps=$(grep -E -e '-byte object <' -e '0x[0-9a-fA-F]{6,}' "$work/first" | head -n 5)
    [ -z "$dumps" ] || { echo "$name: values shown as bytes or addresses (give the type a PrintTo):"; echo "$dumps"; status=1; }
    [ "$status" -ne 0 ] || echo "$name: $(grep -c '^  ' "$work/first") tests, named the same twice"
done
exit "$status"
