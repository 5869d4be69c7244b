#!/usr/bin/env bash
# Gathers the real photographs the tests use into OUT: wallpapers from Debian's packages
# (mate-backgrounds, lomiri-wallpapers-16.04 and -20.04, which scripts/test installs), the small
# IJG test photo from tests/data, and two photos stored sideways with an EXIF orientation tag,
# made here from the wallpapers by a lossless turn.
#   bash tests/photos.sh OUT
set -euo pipefail

out=$1
data=$(cd "$(dirname "$0")/data" && pwd)
mate=/usr/share/backgrounds/mate/nature
lomiri=/usr/share/backgrounds

sources=(
  "$mate/Dune.jpg" "$mate/FreshFlower.jpg" "$mate/Storm.jpg" "$mate/Wood.jpg"
  "$lomiri/Bridge_by_Sander_Klootwijk.jpg" "$lomiri/Picture_1A_by_freespace.jpg"
  "$lomiri/Wine_by_Jakkub_Mede.jpg" "$lomiri/free_by_Peter_Nerlich.jpg"
  "$lomiri/friends_by_Aitzol_Berasategi.jpg" "$lomiri/seeding_by_Clements_Engelhardt.jpg"
  "$lomiri/Kleiber_by_Lukas_Baubkus.jpg"
  "$data/formats/jpeg/testorig.jpg"
)

missing=()
for source in "${sources[@]}"; do
  [ -f "$source" ] || missing+=("$source")
done
if [ ${#missing[@]} -gt 0 ] || ! command -v jpegtran >/dev/null; then
  echo "tests/photos.sh: missing ${missing[*]:-} $(command -v jpegtran >/dev/null || echo jpegtran)" >&2
  echo "tests/photos.sh: scripts/test installs mate-backgrounds, lomiri-wallpapers-16.04," \
    "lomiri-wallpapers-20.04 and libjpeg-turbo-progs" >&2
  exit 1
fi

# Built in a scratch folder and renamed into place, so that a build stopped half-way never
# leaves a folder that looks complete.
rm -rf "$out.tmp"
mkdir -p "$out.tmp"
for source in "${sources[@]}"; do
  cp "$source" "$out.tmp/"
done

# sideways NAME TURN ORIENTATION: NAME turned losslessly by TURN degrees (jpegtran) and tagged
# with an EXIF block whose only entry is ORIENTATION, placed first so that it is the one read.
sideways() {
  local name=$1 turn=$2 orientation=$3 base=${1%.jpg}
  local target="$out.tmp/${base}_exif${orientation}.jpg"
  jpegtran -copy all -trim -rotate "$turn" -outfile "$out.tmp/turned.jpg" "$out.tmp/$name"
  {
    head -c 2 "$out.tmp/turned.jpg"
    # APP1, length 34: "Exif\0\0", a big-endian TIFF header, one IFD with one SHORT entry.
    printf '\xff\xe1\x00\x22Exif\x00\x00MM\x00\x2a\x00\x00\x00\x08\x00\x01'
    printf '\x01\x12\x00\x03\x00\x00\x00\x01\x00\x0'"$orientation"'\x00\x00\x00\x00\x00\x00'
    tail -c +3 "$out.tmp/turned.jpg"
  } >"$target"
  rm "$out.tmp/turned.jpg"
}
sideways Storm.jpg 90 8
sideways friends_by_Aitzol_Berasategi.jpg 270 6

rm -rf "$out"
mv "$out.tmp" "$out"
