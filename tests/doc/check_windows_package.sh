#!/bin/sh
# Checks the Windows program's resources and its zip: windres reads back the version resource (the
# project's version) and the one manifest (longPathAware, asInvoker, the supported systems); then
# `cpack -G ZIP` of the built tree, into a directory of its own, gives sift_nl-VERSION-win64.zip
# holding sift_nl.exe, README.md, LICENSE and, when the source has it, the weekly helper.
#   check_windows_package.sh BUILD_DIR VERSION SOURCE_DIR [ZIP_OUT_DIR]
# With ZIP_OUT_DIR the zip is left there. Exit 77 (skipped) without windres.
set -u
build=$1 version=$2 source=$3 out=${4:-}
windres=${WINDRES:-x86_64-w64-mingw32-windres}
command -v "$windres" >/dev/null 2>&1 || { echo "no $windres: the resources are not checked"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
fail() { echo "$*"; status=1; }
has() { grep -qF -- "$2" "$1" || fail "$3"; }

"$windres" -i "$build/sift_nl.exe" -O rc > "$work/resources.rc" || { echo "windres cannot read sift_nl.exe"; exit 1; }
commas=$(echo "$version" | sed 's/\./, /g')
has "$work/resources.rc" "VERSIONINFO" "no version resource"
has "$work/resources.rc" "FILEVERSION $commas, 0" "the file version is not $version"
has "$work/resources.rc" "PRODUCTVERSION $commas, 0" "the product version is not $version"
has "$work/resources.rc" "VALUE \"ProductVersion\", \"$version\"" "the version text is not $version"
has "$work/resources.rc" "VALUE \"FileDescription\"" "no description"
has "$work/resources.rc" "VALUE \"OriginalFilename\", \"sift_nl.exe\"" "no file name"
[ "$(grep -c 'RT_MANIFEST' "$work/resources.rc")" = 1 ] || fail "not exactly one manifest"
has "$work/resources.rc" '<longPathAware xmlns=""http://schemas.microsoft.com/SMI/2016/WindowsSettings"">true</longPathAware>' "the manifest is not longPathAware"
has "$work/resources.rc" 'level=""asInvoker""' "the manifest does not run the program asInvoker"
for os in 8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a 1f676c76-80e1-4239-95bb-83d0f6d0da78 \
          4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38 35138b9a-5d96-4fbd-8e2d-a2440225f93a; do
    has "$work/resources.rc" "$os" "the manifest does not name the system $os"
done

cpack --config "$build/CPackConfig.cmake" -G ZIP -B "$work/packages" > "$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; exit 1; }
zip="$work/packages/sift_nl-$version-win64.zip"
[ -f "$zip" ] || { ls "$work/packages"; echo "no sift_nl-$version-win64.zip"; exit 1; }
(cd "$work" && cmake -E tar tf "$zip") | sort > "$work/contents"
expected="LICENSE README.md sift_nl.exe"
[ -f "$source/weekly/sift_nl-weekly.cmd" ] && expected="$expected sift_nl-weekly.cmd"
echo "$expected" | tr ' ' '\n' | sort > "$work/expected"
cmp -s "$work/contents" "$work/expected" || { fail "the zip holds:"; cat "$work/contents"; }
mkdir "$work/unpacked"
(cd "$work/unpacked" && cmake -E tar xf "$zip")
cmp -s "$work/unpacked/README.md" "$source/README.md" || fail "README.md differs from the source's"
cmp -s "$work/unpacked/LICENSE" "$source/LICENSE" || fail "LICENSE differs from the source's"
"$windres" -i "$work/unpacked/sift_nl.exe" -O rc > /dev/null || fail "the zip's sift_nl.exe has no resources"
if [ -n "$out" ] && [ "$status" = 0 ]; then
    mkdir -p "$out" && cp "$zip" "$out/"
fi
[ "$status" = 0 ] && echo "sift_nl-$version-win64.zip: $(tr '\n' ' ' < "$work/contents")"
exit $status
