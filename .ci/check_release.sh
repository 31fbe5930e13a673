#!/usr/bin/env bash
# CI: the release files, made twice, here and in a second clean clone of the same commit at another
# path: the two SHA256SUMS must agree. Every Debian package then passes lintian at its pedantic
# level with nothing to say (as root lintian warns on standard error that it runs as root: that line
# is not a finding).
set -euo pipefail
cd "$(dirname "$0")/.."

[ -z "$(git status --porcelain --untracked-files=no)" ] ||
    echo "note: the tree has uncommitted changes, which the second clone does not have" >&2

tools/make-release.sh
second=$(mktemp -d)
trap 'rm -rf "$second"' EXIT
git clone -q . "$second/clone"
(cd "$second/clone" && tools/make-release.sh > "$second/make-release.log" 2>&1) ||
    { cat "$second/make-release.log"; exit 1; }
if ! cmp -s dist/SHA256SUMS "$second/clone/dist/SHA256SUMS"; then
    echo "the release is not reproducible: two clones give different files" >&2
    diff dist/SHA256SUMS "$second/clone/dist/SHA256SUMS" >&2 || true
    exit 1
fi
echo "the release is the same from a second clone: $(wc -l < dist/SHA256SUMS) files"

status=0
for deb in dist/*.deb; do
    rc=0
    out=$(lintian --pedantic --fail-on error,warning "$deb" 2>&1) || rc=$?
    out=$(printf '%s\n' "$out" | grep -v -x 'running with root privileges is not recommended!' || true)
    if [ "$rc" -ne 0 ] || [ -n "$out" ]; then
        echo "lintian on $deb (exit $rc):"; printf '%s\n' "$out"; status=1
    else
        echo "lintian --pedantic: nothing to say of $(basename "$deb")"
    fi
done
exit "$status"
