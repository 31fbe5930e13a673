#!/usr/bin/env bash
# CI: the plain CMake recipe a user types, on a machine without GoogleTest (GoogleTest hidden from
# the configure step): it configures, builds an optimized static program and installs the program,
# the manual and the documents (into a staging directory here, through DESTDIR).
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/plain
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
rm -rf "$build"
cmake -S . -B "$build" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON > "$stage/configure.log"
grep -q 'GoogleTest not found: the tests are left out' "$stage/configure.log" ||
    { cat "$stage/configure.log"; echo "no word that the tests are left out" >&2; exit 1; }
grep -qx 'CMAKE_BUILD_TYPE:STRING=Release' "$build/CMakeCache.txt" || { echo "not a Release build" >&2; exit 1; }
cmake --build "$build" -j "$(nproc)" > "$stage/build.log" || { tail -n 30 "$stage/build.log"; exit 1; }
DESTDIR="$stage/root" cmake --install "$build" > "$stage/install.log"
prefix=$stage/root/usr/local
for path in bin/sift_nl share/man/man1/sift_nl.1.gz share/doc/sift-nl/README.md share/doc/sift-nl/copyright \
            share/doc/sift-nl/changelog.gz bin/sift_nl-weekly share/man/man1/sift_nl-weekly.1.gz; do
    [ -f "$prefix/$path" ] || { cat "$stage/install.log"; echo "the install lacks $path" >&2; exit 1; }
done
# The helper runs the installed program, found without DESTDIR; the systemd units are the package's.
grep -qx 'program=${SIFT_NL:-/usr/local/bin/sift_nl}' "$prefix/bin/sift_nl-weekly" ||
    { grep '^program=' "$prefix/bin/sift_nl-weekly"; exit 1; }
[ ! -e "$stage/root/etc" ] && [ ! -e "$prefix/lib/systemd" ] || { cat "$stage/install.log"; echo "units installed" >&2; exit 1; }
file "$prefix/bin/sift_nl" | grep -q 'statically linked' || { file "$prefix/bin/sift_nl"; exit 1; }
[ "$("$prefix/bin/sift_nl" -V)" = "sift_nl $(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")" ]
echo "the plain recipe without GoogleTest: a static Release program, the weekly helper, the manuals and documents installed"
