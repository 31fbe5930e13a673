#!/bin/sh
# Makes the Debian package of a configured and built tree into a directory of its own and checks
# what it holds: the program (stripped, answering --version), the manual, the documents, the
# copyright file and the changelog, and the control fields. Exit 77 (skipped) without cpack or
# dpkg-deb. A package for another architecture (a cross build's) names it, and the command that runs
# its program here (qemu-arm, say).
#   check_package.sh BUILD_DIR VERSION static|dynamic [ARCHITECTURE RUNNER]
set -u
build=$1 version=$2 linkage=$3 architecture=${4:-} runner=${5:-}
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
[ -n "$architecture" ] || architecture=$(dpkg --print-architecture)
deb="$work/sift-nl_${version}_${architecture}.deb"
[ -f "$deb" ] || { ls "$work"; fail "no $deb"; exit 1; }
[ "$(dpkg-deb -f "$deb" Architecture)" = "$architecture" ] || fail "Architecture: $(dpkg-deb -f "$deb" Architecture)"

contents=$(dpkg-deb -c "$deb" | awk '{ print $NF }')
doc=./usr/share/doc/sift-nl
for path in ./usr/bin/sift_nl ./usr/share/man/man1/sift_nl.1.gz $doc/README.md $doc/design.md $doc/copyright \
            $doc/changelog.gz ./usr/bin/sift_nl-weekly ./usr/share/man/man1/sift_nl-weekly.1.gz \
            ./usr/lib/systemd/system/sift-nl-weekly.service ./usr/lib/systemd/system/sift-nl-weekly.timer \
            ./etc/default/sift-nl-weekly; do
    echo "$contents" | grep -qx "$path" || fail "the package lacks $path"
done
override=./usr/share/lintian/overrides/sift-nl
if [ "$linkage" = static ]; then
    echo "$contents" | grep -qx "$override" || fail "a static program without its lintian override"
else
    echo "$contents" | grep -qx "$override" && fail "a lintian override for a program that is not static"
fi

[ "$(dpkg-deb -f "$deb" Package)" = sift-nl ] || fail "Package: $(dpkg-deb -f "$deb" Package)"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "Version: $(dpkg-deb -f "$deb" Version)"
[ "$(dpkg-deb -f "$deb" Section)" = utils ] || fail "Section: $(dpkg-deb -f "$deb" Section)"
echo "$(dpkg-deb -f "$deb" Maintainer)" | grep -q '^[^<]* <[^@>]*@[^>]*>$' || fail "Maintainer: $(dpkg-deb -f "$deb" Maintainer)"
dpkg-deb -f "$deb" Description | grep -q VOXLE || fail "the description does not say what it does"
depends=$(dpkg-deb -f "$deb" Depends)
if [ "$linkage" = static ]; then
    [ -z "$depends" ] || fail "a static program with Depends: $depends"
else
    echo "$depends" | grep -q libc6 || fail "a dynamic program without libc6 in Depends: $depends"
fi

# The service's settings are a conffile; the maintainer scripts handle the units.
dpkg-deb -e "$deb" "$work/control"
[ "$(cat "$work/control/conffiles" 2>/dev/null)" = /etc/default/sift-nl-weekly ] ||
    fail "conffiles: $(cat "$work/control/conffiles" 2>&1)"
for script in postinst prerm postrm; do
    if [ -x "$work/control/$script" ]; then
        sh -n "$work/control/$script" || fail "$script does not parse"
        grep -q 'sift-nl-weekly.timer' "$work/control/$script" || fail "$script does not handle the timer"
    else
        fail "the package has no $script"
    fi
done

dpkg-deb -x "$deb" "$work/root"
grep -qx 'program=${SIFT_NL:-/usr/bin/sift_nl}' "$work/root/usr/bin/sift_nl-weekly" ||
    fail "the packaged helper does not run /usr/bin/sift_nl: $(grep -m 1 '^program=' "$work/root/usr/bin/sift_nl-weekly")"
program="$work/root/usr/bin/sift_nl"
[ "$($runner "$program" --version)" = "sift_nl $version" ] || fail "--version of the packaged program: $($runner "$program" --version)"
if command -v readelf >/dev/null 2>&1; then
    readelf -S "$program" | grep -q '\.symtab' && fail "the packaged program is not stripped"
fi
gzip -dc "$work/root/usr/share/man/man1/sift_nl.1.gz" | grep -q '^\.TH SIFT_NL 1 .*"sift_nl '"$version"'"' ||
    fail "the packaged manual does not carry the version"
# Debian's changelog: the newest entry is this version, and it parses as one.
changelog="$work/root/usr/share/doc/sift-nl/changelog.gz"
gzip -dc "$changelog" | head -n 1 | grep -qx "sift-nl ($version) unstable; urgency=medium" ||
    fail "the changelog's first entry is not $version: $(gzip -dc "$changelog" | head -n 1)"
if command -v dpkg-parsechangelog >/dev/null 2>&1; then
    gzip -dc "$changelog" > "$work/changelog"
    [ "$(dpkg-parsechangelog -l "$work/changelog" -S Version 2>&1)" = "$version" ] ||
        fail "dpkg-parsechangelog: $(dpkg-parsechangelog -l "$work/changelog" 2>&1 | head -n 3)"
fi
grep -q '^Copyright: 2026-2027 the sift_nl authors$' "$work/root/usr/share/doc/sift-nl/copyright" ||
    fail "the copyright file does not name the authors and years"

[ "$status" -ne 0 ] || echo "$(basename "$deb") ($architecture): the program, the weekly helper and its units, the manuals, documents, copyright and changelog; Depends: ${depends:-none}"
exit "$status"
