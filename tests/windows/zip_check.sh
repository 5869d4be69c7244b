#!/usr/bin/env bash
# The Windows download as a user gets it: scripts/package --windows makes the zip; unpacked
# anywhere, it holds the program, the README and the terms of every library linked in, and the
# program runs with nothing beside it.
#   zip_check.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
root=$1 dir=$2
zip=$("$root/scripts/package" --windows "$dir")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && unzip -q "$zip")
top=$work/$(basename "$zip" .zip)
status=0
for file in lumetry-cli.exe README.md licences/lumetry.txt licences/lightbox2.txt \
  licences/photoswipe.txt licences/gcc-runtime.txt licences/mingw-w64-runtime.txt; do
  [ -s "$top/$file" ] || { echo "zip_check: $file is missing" >&2; status=1; }
done
# One licence for each library the program links.
for library in aom avif de265 exiv2 expat gif heif jpeg lcms2 mng openjpeg png raw tiff webp \
  xxhash zlib toml cli11 stb; do
  [ -s "$top/licences/$library.txt" ] || { echo "zip_check: no licence for $library" >&2; status=1; }
done
# Only Windows' own libraries beside it.
if x86_64-w64-mingw32-objdump -p "$top/lumetry-cli.exe" | sed -n 's/^\tDLL Name: //p' |
  grep -viE '^(kernel32|msvcrt|advapi32|shell32|psapi|ws2_32|user32|ole32)\.dll$'; then
  echo "zip_check: lumetry-cli.exe needs the DLLs above" >&2
  status=1
fi
version=$(cd "$work" && wine "$top/lumetry-cli.exe" --version 2>/dev/null | tr -d '\r')
[[ $version == "lumetry-cli "* ]] || { echo "zip_check: --version said '$version'" >&2; status=1; }
echo "zip_check: $(basename "$zip"), $(du -k "$zip" | cut -f1) KiB, $version" >&2
exit $status
