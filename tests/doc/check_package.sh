#!/bin/sh
# Makes the Debian package of a configured and built tree into a directory of its own and checks
# what it holds: the program (stripped, answering --version), the manual, the README, and the
# control fields. Exit 77 (skipped) without cpack or dpkg-deb.
#   check_package.sh BUILD_DIR VERSION static|dynamic
set -u
build=$1 version=$2 linkage=$3
for tool in cpack dpkg-deb dpkg; do
    command -v "$tool" >/dev/null 2>&1 || { echo "no $tool: the package is not checked"; exit 77; }
done
if [ "$linkage" = dynamic ] && ! command -v dpkg-shlibdeps >/dev/null 2>&1; then
    echo "no dpkg-shlibdeps (dpkg-dev) to list a dynamic program's libraries: the package is not checked"
    exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
fail() { echo "$*"; status=1; }

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; exit 1; }
deb="$work/sift-nl_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || { ls "$work"; fail "no $deb"; exit 1; }

contents=$(dpkg-deb -c "$deb" | awk '{ print $NF }')
for path in ./usr/bin/sift_nl ./usr/share/man/man1/sift_nl.1.gz ./usr/share/doc/sift-nl/README.md; do
    echo "$contents" | grep -qx "$path" || fail "the package lacks $path"
done
echo "$contents" | grep -q copyright && fail "a copyright file, with no licence to state"

[ "$(dpkg-deb -f "$deb" Package)" = sift-nl ] || fail "Package: $(dpkg-deb -f "$deb" Package)"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "Version: $(dpkg-deb -f "$deb" Version)"
[ "$(dpkg-deb -f "$deb" Section)" = utils ] || fail "Section: $(dpkg-deb -f "$deb" Section)"
dpkg-deb -f "$deb" Description | grep -q VOXLE || fail "the description does not say what it does"
depends=$(dpkg-deb -f "$deb" Depends)
if [ "$linkage" = static ]; then
    [ -z "$depends" ] || fail "a static program with Depends: $depends"
else
    echo "$depends" | grep -q libc6 || fail "a dynamic program without libc6 in Depends: $depends"
fi

dpkg-deb -x "$deb" "$work/root"
program="$work/root/usr/bin/sift_nl"
[ "$("$program" --version)" = "sift_nl $version" ] || fail "--version of the packaged program: $("$program" --version)"
if command -v readelf >/dev/null 2>&1; then
    readelf -S "$program" | grep -q '\.symtab' && fail "the packaged program is not stripped"
fi
gzip -dc "$work/root/usr/share/man/man1/sift_nl.1.gz" | grep -q '^\.TH SIFT_NL 1 .*"sift_nl '"$version"'"' ||
    fail "the packaged manual does not carry the version"

[ "$status" -ne 0 ] || echo "$(basename "$deb"): the program, its manual and README; Depends: ${depends:-none}"
exit "$status"
