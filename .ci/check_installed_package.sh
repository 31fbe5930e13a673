#!/usr/bin/env bash
# CI: the Debian package of the release files (dist/, made by tools/make-release.sh), installed on
# this machine with dpkg: the program answers from /usr/bin, man finds its manual, and it filters
# the sample as the build's own program does. The package is purged again however the checks end.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)

[ -f dist/SHA256SUMS ] || tools/make-release.sh
(cd dist && sha256sum -c --quiet SHA256SUMS)
build=build/dist/release
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
deb=dist/sift-nl_${version}_$(dpkg --print-architecture).deb
dpkg-deb -c "$deb"

run=$(mktemp -d)
removePackage() {
    "${sudo[@]}" dpkg --purge sift-nl || echo "dpkg --purge sift-nl failed: remove the package by hand" >&2
    rm -rf "$run"
}
trap removePackage EXIT
"${sudo[@]}" dpkg -i "$deb"

[ "$(/usr/bin/sift_nl --version)" = "sift_nl $version" ]
[ "$(/usr/bin/sift_nl -V)" = "sift_nl $version" ]
for f in copyright changelog.gz README.md design.md; do [ -f "/usr/share/doc/sift-nl/$f" ]; done
man -w sift_nl
man sift_nl 2>/dev/null | grep -q 'FidoNet nodelist'

mkdir "$run/installed" "$run/built"
for d in installed built; do cp examples/nodelist.199 "$run/$d/"; done
(cd "$run/installed" && /usr/bin/sift_nl > messages)
(cd "$run/built" && "$root/$build/sift_nl" > messages)
cmp "$run/installed/nodelist.out" "$run/built/nodelist.out"
cmp "$run/installed/messages" "$run/built/messages"
tail -n 1 "$run/installed/messages" | grep -qx $'Read 36 lines, wrote 32 lines, dropped 4 lines.\r'
echo "the installed package ran the sample: $(tail -n 1 "$run/installed/messages" | tr -d '\r')"
