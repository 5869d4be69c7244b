#!/usr/bin/env bash
# The portable Windows download as a user gets it: scripts/package --windows makes the zip;
# unpacked anywhere, it holds both programs, Qt's DLLs and plugins, the guide, the README and the
# terms of every library inside, and both programs run with nothing else beside them (the
# desktop program on xvfb-run's X server).
#   zip_check.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
root=$1 dir=$2
source "$root/tests/windows/window.sh"
source "$root/tests/windows/package_files.sh"
zip=$("$root/scripts/package" --windows "$dir")
work=$(mktemp -d)
trap 'window_prefix_done; rm -rf "$work"' EXIT
(cd "$work" && unzip -q "$zip")
top=$work/$(basename "$zip" .zip)
status=0
window_prefix
package_files_check "$top" || status=1
version=$(cd "$work" && wine "$top/lumetry-cli.exe" --version 2>/dev/null | tr -d '\r')
[[ $version == "lumetry-cli "* ]] || { echo "zip_check: --version said '$version'" >&2; status=1; }
window_opens "$top/lumetry.exe" "$work/lumetry.log" || status=1
echo "zip_check: $(basename "$zip"), $(du -k "$zip" | cut -f1) KiB, $version" >&2
exit $status
