#!/usr/bin/env bash
# Builds every package the project makes into dist/ and writes dist/SHA256SUMS:
#
#   tools/make-release.sh
#
# Each package is built in a fresh build directory of its own under build/dist/, from the tree as it
# stands. The bytes depend only on the commit: SOURCE_DATE_EPOCH is the last commit's date, which
# CPack takes for the files' times, and the manual and the changelog are compressed without a name
# or a time. Two clean clones of one commit give the same dist/SHA256SUMS.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
export SOURCE_DATE_EPOCH
export TZ=UTC LC_ALL=C
umask 022

dist=$root/dist
rm -rf "$dist" "$root/build/dist"
mkdir -p "$dist"

# A Debian package of a configure preset's build: the preset's settings, a build directory of its
# own, and cpack in a directory of its own.
debian_package() {
    local preset=$1 build=$root/build/dist/$1
    cmake --preset "$preset" -B "$build" -DSIFT_BUILD_TESTS=OFF > "$build.configure.log" 2>&1 ||
        { cat "$build.configure.log"; return 1; }
    cmake --build "$build"
    cpack --config "$build/CPackConfig.cmake" -G DEB -B "$build/packages" > "$build.cpack.log" 2>&1 ||
        { cat "$build.cpack.log"; return 1; }
    cp "$build"/packages/*.deb "$dist/"
}

# The zip of the windows build, checked as CI checks it (its files and its resources).
windows_zip() {
    local build=$root/build/dist/windows
    cmake --preset windows -B "$build" -DSIFT_BUILD_TESTS=OFF > "$build.configure.log" 2>&1 ||
        { cat "$build.configure.log"; return 1; }
    cmake --build "$build"
    local version
    version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
    "$root/tests/doc/check_windows_package.sh" "$build" "$version" "$root" "$dist" > "$build.check.log" 2>&1 ||
        { cat "$build.check.log"; return 1; }
}

mkdir -p "$root/build/dist"
debian_package release
windows_zip
# The ARM packages, cross-built with Debian's compilers: 64-bit (arm64) and 32-bit ARMv7 (armhf).
debian_package arm64
debian_package armhf

(cd "$dist" && sha256sum -- * | grep -v ' SHA256SUMS$' > SHA256SUMS)
echo "dist/ (SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH, $(git describe --always --dirty)):"
cat "$dist/SHA256SUMS"
