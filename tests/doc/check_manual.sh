#!/bin/sh
# Renders the manual with every warning on, with each renderer there is; any warning fails.
# Exit 77 (skipped) when neither mandoc nor groff is installed.
set -u
page=$1
status=0
checked=
fail() { echo "$1:"; echo "$2"; status=1; }

for section in NAME SYNOPSIS DESCRIPTION OPTIONS FILES "EXIT STATUS" ENVIRONMENT LIMITS EXAMPLES "SEE ALSO"; do
    grep -qx "\.SH $section" "$page" || fail "no section" "$section"
done
if command -v mandoc >/dev/null 2>&1; then
    checked="$checked mandoc"
    if ! out=$(mandoc -T lint -W warning "$page" 2>&1) || [ -n "$out" ]; then fail "mandoc -T lint -W warning" "$out"; fi
fi
if command -v groff >/dev/null 2>&1; then
    checked="$checked groff"
    if ! out=$(groff -man -ww -z "$page" 2>&1) || [ -n "$out" ]; then fail "groff -man -ww -z" "$out"; fi
    # At 80 columns no line runs over the edge.
    wide=$(groff -man -Tascii -rLL=78n -P-cbou "$page" 2>/dev/null | awk 'length > 80')
    [ -z "$wide" ] || fail "lines wider than 80 columns" "$wide"
fi
if [ -z "$checked" ]; then
    echo "neither mandoc nor groff is installed: the manual is not checked"
    exit 77
fi
[ "$status" -ne 0 ] || echo "the manual renders without a warning ($checked )"
exit "$status"
