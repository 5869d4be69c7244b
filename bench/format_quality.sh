#!/bin/bash
# The WebP and AVIF copies against the JPEG copies of the test photos, by butteraugli: for each
# JPEG quality 90..100, bytes, distance and encode time of each format's copies at 500, 100,
# 1000 and 200 pixels (lumetry-format-quality, bench/format_quality.cpp says how). The settings
# in src/imaging/encoders/webp_avif.cpp were chosen from its --explore tables.
#
#   bash bench/format_quality.sh [--explore [--only NAME]...] [--sizes N,N...]
# Environment: BUILD (default build/format-quality), a Release build of its own.
#
# Installs what it needs (libjxl-dev for butteraugli, the wallpaper packages of the photos).
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=../scripts/lib.sh
source "$ROOT/scripts/lib.sh"
BUILD=${BUILD:-$ROOT/build/format-quality}

lumetry_install_missing libjxl-dev libjpeg-turbo-progs mate-backgrounds lomiri-wallpapers-16.04 \
  lomiri-wallpapers-20.04
lumetry_build "$BUILD" -DCMAKE_BUILD_TYPE=Release -DLUMETRY_GUI=OFF -DLUMETRY_TESTS=OFF \
  -- --target lumetry-format-quality

# The photos of the tests, each once: not the sideways copies, nor the small IJG photo.
photos=()
for photo in "$BUILD"/test-photos/*.jpg; do
  case $(basename "$photo") in
    *_exif[0-9].jpg | testorig.jpg) ;;
    *) photos+=("$photo") ;;
  esac
done
"$BUILD/bin/lumetry-format-quality" "$@" "${photos[@]}"
