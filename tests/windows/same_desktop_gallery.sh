#!/usr/bin/env bash
# The Windows desktop program under Wine, on the X server xvfb-run gives: lumetry.exe starts, its
# window is titled "Lumetry", and it ends cleanly when asked to close. Then its window, driven as a
# person would (desktop_run types the folder and presses Process), makes a gallery of a folder
# named "Été 日本" that is the same, byte for byte, as the Linux build's desktop_run makes of the
# same photos; without a Linux desktop_run, the Windows gallery is only checked to be there.
#   same_desktop_gallery.sh LUMETRY_EXE WINDOWS_DESKTOP_RUN [LINUX_DESKTOP_RUN] PHOTOS
set -euo pipefail
source "$(dirname "$0")/window.sh"
program=$1 windows=$2 linux=$3 photos=$4
work=$(mktemp -d)
trap 'window_prefix_done; rm -rf "$work"' EXIT
status=0
# Wine reads the host's names in the host's character set, and both builds take the page's
# language from it.
export LANG=C.UTF-8

# --- lumetry.exe starts and closes -----------------------------------------------------------
window_prefix
window_opens "$program" "$work/program.out" || status=1

# --- the same gallery through the window --------------------------------------------------------
make_folder() {
  mkdir -p "$1"
  local i=0 photo
  for photo in "$photos"/*.jpg; do
    i=$((i + 1))
    [ $i -gt 6 ] && break
    cp "$photo" "$1/"
  done
  cp "$photo" "$1/café 日本 🌅.jpg"
}
there="$work/windows/Été 日本"
make_folder "$there"
if ! wine "$windows" "Z:$there" >"$work/b" 2>"$work/err"; then
  echo "same_desktop_gallery: the run through the Windows window failed" >&2
  cat "$work/err" >&2
  exit 1
fi
if [ ! -s "$there/index.html" ]; then
  echo "same_desktop_gallery: the Windows window's run wrote no index.html" >&2
  exit 1
fi
if [ -z "$linux" ]; then
  echo "same_desktop_gallery: no Linux desktop_run given (LUMETRY_LINUX_DESKTOP_RUN): not compared" >&2
  exit $status
fi
here="$work/linux/Été 日本"
make_folder "$here"
# A sanitizer build must not fail over what Qt keeps until exit.
if ! ASAN_OPTIONS=detect_leaks=0 "$linux" "$here" >"$work/a" 2>"$work/err"; then
  echo "same_desktop_gallery: the run through the Linux window failed" >&2
  cat "$work/err" >&2
  exit 1
fi
# The record and texts files hold the photos' times, which the two copies do not share.
if ! diff -r -x .lumetry-copies.tsv -x .lumetry-texts.tsv "$here" "$there"; then
  echo "same_desktop_gallery: the galleries differ" >&2
  status=1
fi
# The reports, once each names its folder alike.
sed -i "s|$here|TOP|g" "$work/a"
sed -i -e 's/\r$//' -e "s|Z:$there|TOP|g" -e "s|Z:${there//\//\\\\}|TOP|g" "$work/b"
if ! diff "$work/a" "$work/b"; then
  echo "same_desktop_gallery: the reports differ" >&2
  status=1
fi
echo "same_desktop_gallery: $(find "$there" -type f | wc -l) files through the window, the same on both" >&2
exit $status
