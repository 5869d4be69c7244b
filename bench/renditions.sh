#!/bin/bash
# Times the whole set of copies the Responsive page can offer (medium and small, at density 1
# and 2, in JPEG, WebP and AVIF) as lumetry-cli makes them, against libvips's command line
# making the same set from the same photos, on 1 and 2 cores. Prints a table: for each choice
# of --formats (at --densities 1,2, and JPEG at 1 alone, today's copies), the wall time of
# each tool (median of RUNS) and Lumetry's as a ratio to vips's.
#
# vips gets the settings closest to Lumetry's: vipsthumbnail at each size from the photo (its
# shrink-on-load), JPEG Q=95 4:2:0, WebP Q=90 effort 4 with sharp RGB to YUV, AVIF through
# libheif's aom at effort 1 (aom's speed 8) and 4:4:4, metadata stripped; each size and format
# one vipsthumbnail process per batch of photos, a batch per core.
#
#   bash bench/renditions.sh [PHOTOS]   PHOTOS: a folder of JPEGs (default: the benchmark set
#                                       of bench/peers/photos.sh, made when missing)
# Environment: RUNS (default 3), WORK (default /tmp/lumetry-renditions), CLI (a lumetry-cli to
# time; default: its own release build in build/bench, made first). Installs what it needs.
set -euo pipefail

# One batch of photos, every size in every format of $FORMATS, as vipsthumbnail makes them.
vips_batch() {
  local out=$1 formats=$2 densities=$3
  shift 3
  local density size kind format opts
  for density in $densities; do
    for kind in medium small; do
      size=$([ $kind = medium ] && echo 500 || echo 100)
      size=$((size * density))
      local folder=$kind$([ "$density" = 1 ] || echo "@${density}x")
      for format in $formats; do
        case $format in
        jpeg) mkdir -p "$out/$folder"
              vipsthumbnail "$@" -s "${size}x${size}" -o "$out/$folder/%s.jpg[Q=95,subsample-mode=on,strip]" ;;
        webp) mkdir -p "$out/$folder-webp"
              vipsthumbnail "$@" -s "${size}x${size}" -o "$out/$folder-webp/%s.webp[Q=90,effort=4,smart-subsample,strip]" ;;
        avif) mkdir -p "$out/$folder-avif"
              vipsthumbnail "$@" -s "${size}x${size}" -o "$out/$folder-avif/%s.avif[Q=60,compression=av1,effort=1,subsample-mode=off,strip]" ;;
        esac
      done
    done
  done
}
if [ "${1:-}" = _vips ]; then shift; vips_batch "$@"; exit; fi


ROOT=$(cd "$(dirname "$0")/.." && pwd)
SELF=$ROOT/bench/renditions.sh
RUNS=${RUNS:-3}
WORK=${WORK:-/tmp/lumetry-renditions}
BUILD=$ROOT/build/bench
CLI=${CLI:-}
say() { echo "renditions: $*" >&2; }

source "$ROOT/scripts/lib.sh"
lumetry_install_missing libvips-tools libjpeg-turbo-progs
PHOTOS=${1:-}
if [ -z "$PHOTOS" ]; then
  PHOTOS=/tmp/lumbench/photos
  [ -d "$PHOTOS" ] || sh "$ROOT/bench/peers/photos.sh" /tmp/lumbench >&2
fi
shopt -s nullglob
FILES=("$PHOTOS"/*.jpg)
[ ${#FILES[@]} -gt 0 ] || { say "no *.jpg in $PHOTOS"; exit 2; }

if [ -z "$CLI" ]; then
  if [ ! -f "$BUILD/build.ninja" ]; then
    cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  fi
  cmake --build "$BUILD" --target lumetry-cli >/dev/null
  CLI=$BUILD/bin/lumetry-cli
fi


export VIPS_CONCURRENCY=1
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
seconds() { local start=$(date +%s.%N); "$@" >/dev/null; echo "$(date +%s.%N) - $start" | bc; }

run_lumetry() { # CORES FORMATS DENSITIES
  rm -rf "$WORK/lumetry" && mkdir -p "$WORK/lumetry" && cp "${FILES[@]}" "$WORK/lumetry/"
  local pin=()
  [ "$1" = 1 ] && pin=(taskset -c 0)
  seconds "${pin[@]}" "$CLI" --quiet --no-settings -t Responsive -j "$1" \
    --formats "${2// /,}" --densities "${3// /,}" "$WORK/lumetry"
}

run_vips() { # CORES FORMATS DENSITIES
  rm -rf "$WORK/vips" && mkdir -p "$WORK/vips"
  local pin=() batch=$(((${#FILES[@]} + $1 - 1) / $1)) start
  [ "$1" = 1 ] && pin=(taskset -c 0)
  start=$(date +%s.%N)
  printf '%s\0' "${FILES[@]}" |
    "${pin[@]}" xargs -0 -P "$1" -n "$batch" bash "$SELF" _vips "$WORK/vips" "$2" "$3"
  echo "$(date +%s.%N) - $start" | bc
}

printf '%-6s %-16s %-10s %10s %10s %8s\n' cores formats densities lumetry vips ratio
for cores in 1 2; do
  for choice in "jpeg|1" "jpeg|1 2" "jpeg webp|1 2" "jpeg avif|1 2" "jpeg webp avif|1 2"; do
    formats=${choice%|*} densities=${choice#*|}
    l=$(for _ in $(seq "$RUNS"); do run_lumetry "$cores" "$formats" "$densities"; done | median)
    v=$(for _ in $(seq "$RUNS"); do run_vips "$cores" "$formats" "$densities"; done | median)
    printf '%-6s %-16s %-10s %9.2fs %9.2fs %8.2f\n' "$cores" "${formats// /,}" "${densities// /,}" \
      "$l" "$v" "$(echo "$l / $v" | bc -l)"
  done
done
