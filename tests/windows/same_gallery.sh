#!/usr/bin/env bash
# The Windows build makes the same gallery as the Linux one, byte for byte: the same photos
# (one with a name in three scripts) in two folders, one gallery made by each program with each
# template, then the trees and the reports compared.
#   same_gallery.sh LINUX_CLI WINDOWS_CLI PHOTOS
set -euo pipefail
linux=$1 windows=$2 photos=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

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

status=0

# same LABEL HERE THERE: the trees at HERE (Linux's) and THERE (Windows') are the same, but for
# each record and texts file, which hold the photos' times that the two copies of a photo do not
# share; and so are the reports in $work/a and $work/b, once each names its tree alike.
same() {
  local label=$1 here=$2 there=$3
  if ! diff -r -x .lumetry-copies.tsv -x .lumetry-texts.tsv "$here" "$there"; then
    echo "same_gallery: $label: the galleries differ" >&2
    status=1
  fi
  sed -i "s|$here|TOP|g" "$work/a"
  sed -i "s|Z:$there|TOP|g" "$work/b"
  if ! diff "$work/a" "$work/b"; then
    echo "same_gallery: $label: the reports differ" >&2
    status=1
  fi
}

for template in Responsive LightBox2 Simple; do
  # The page's title is the folder's name: the same on both.
  here="$work/$template/linux/Lake" there="$work/$template/windows/Lake"
  make_folder "$here"
  make_folder "$there"
  options=(--template "$template" --title "Lake & hills" --description "<b>Spring</b>" --quiet)
  # Wine reads the host's names in the host's character set: UTF-8 here.
  LANG=C.UTF-8 "$linux" "${options[@]}" "$here" >"$work/a" 2>/dev/null
  LANG=C.UTF-8 wine "$windows" "${options[@]}" "Z:$there" >"$work/b" 2>"$work/err" ||
    { cat "$work/err" >&2; status=1; continue; }
  same "$template" "$here" "$there"
  files=$(find "$there" -type f | wc -l)
  echo "same_gallery: $template: $files files, the same on both" >&2
  # Again with --update after one photo changed and one went: the same plan on both, and the
  # same gallery after it.
  for top in "$here" "$there"; do
    cp "$photos/testorig.jpg" "$top/café 日本 🌅.jpg"
    rm "$(find "$top" -maxdepth 1 -name '*.jpg' | sort | head -n 1)"
  done
  LANG=C.UTF-8 "$linux" --update --prune --quiet "$here" >"$work/a" 2>/dev/null
  LANG=C.UTF-8 wine "$windows" --update --prune --quiet "Z:$there" >"$work/b" 2>/dev/null
  if ! grep -q "1 to remake" "$work/b"; then
    echo "same_gallery: $template: --update remade other than the changed photo" >&2
    status=1
  fi
  same "$template --update" "$here" "$there"
done
# A folder tree as albums, built in place and as a site apart from the photos.
for mode in in-place apart; do
  here="$work/tree-$mode/linux/Lake" there="$work/tree-$mode/windows/Lake"
  for top in "$here" "$there"; do
    make_folder "$top/2024 café"
    make_folder "$top/Été 日本/deeper"
    cp "$photos/testorig.jpg" "$top/"
  done
  options=(--recursive --template Responsive --quiet)
  linux_options=("${options[@]}") windows_options=("${options[@]}")
  if [ $mode = apart ]; then
    linux_options+=(--output "$work/tree-$mode/linux/Site")
    windows_options+=(--output "Z:$work/tree-$mode/windows/Site")
  fi
  LANG=C.UTF-8 "$linux" "${linux_options[@]}" "$here" >"$work/a" 2>/dev/null
  LANG=C.UTF-8 wine "$windows" "${windows_options[@]}" "Z:$there" >"$work/b" 2>"$work/err" ||
    { cat "$work/err" >&2; status=1; continue; }
  same "albums ($mode)" "$work/tree-$mode/linux" "$work/tree-$mode/windows"
  files=$(find "$work/tree-$mode/windows" -type f | wc -l)
  echo "same_gallery: albums ($mode): $files files, the same on both" >&2
done
exit $status
