#!/bin/bash
# Times the whole copy job (medium 500 px + small 100 px of every photo in a folder) for
# lumetry-cli and for the peer tools of bench/peers, on the same photos, one core each,
# and prints one table: wall time (hyperfine, warmup 1, 5 runs), peak RSS (/usr/bin/time -v),
# both as ratios to the TurboJPEG floor, and the PSNR of each tool's medium copies against a
# Lanczos-3 reduction of the full decode (lumetry-psnr, mean over the photos), and the colour
# of each tool's medium copies of three photos in Adobe RGB, Display P3 and CMYK: CIEDE2000,
# mean and 99th percentile, against LittleCMS converting the whole photo to sRGB, reduced the
# same way (lumetry-colour). A tool that leaves a copy in CMYK gets "-".
#
#   bash bench/compare.sh [SET...]     SET: photos (baseline) | progressive | large
#                                      default: photos progressive
# Environment: KIT (peer kit, default bench/peers), WORK (default /tmp/lumetry-compare),
#              JOBS (default 1: single-threaded, pinned to CPU 0), RUNS (default 5).
# Installs what it needs (apt-get, npm) and builds its own release build in build/bench.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
KIT=${KIT:-$ROOT/bench/peers}
WORK=${WORK:-/tmp/lumetry-compare}
JOBS=${JOBS:-1}
RUNS=${RUNS:-5}
SETS=("$@")
[ ${#SETS[@]} -eq 0 ] && SETS=(photos progressive)
BUILD=$ROOT/build/bench
CLI=$BUILD/bin/lumetry-cli
PSNR=$BUILD/bin/lumetry-psnr
COLOUR=$BUILD/bin/lumetry-colour
COLOUR_PHOTOS=(adobe-rgb.jpg display-p3.jpg cmyk.jpg)

say() { echo "compare: $*" >&2; }

source "$ROOT/scripts/lib.sh"

install_tools() {
  lumetry_install_missing hyperfine libvips-tools graphicsmagick libturbojpeg0-dev time \
    libjpeg-turbo-progs libgs-common
  lumetry_install_node
}

# Build the floor and install sharp in a copy of the kit, so that the source tree stays clean.
prepare_kit() {
  mkdir -p "$WORK"
  if [ ! -x "$WORK/kit/floor" ]; then
    rm -rf "$WORK/kit"
    cp -r "$KIT" "$WORK/kit"
    cc -O2 -o "$WORK/kit/floor" "$WORK/kit/floor.c" -lturbojpeg -lpthread
  fi
  if [ ! -d "$WORK/kit/node/node_modules/sharp" ]; then
    (cd "$WORK/kit/node" && npm install --no-audit --no-fund >/dev/null)
  fi
  if [ ! -d "$WORK/photos/photos" ]; then
    sh "$WORK/kit/photos.sh" "$WORK/photos" >/dev/null
  fi
}

# The colour photos: a colourful 4-megapixel photo of the set, converted whole by LittleCMS.
make_colour_set() {
  if [ ! -f "$WORK/photos/colour/cmyk.jpg" ]; then
    rm -rf "$WORK/photos/colour"
    mkdir -p "$WORK/photos/colour"
    "$COLOUR" make "$WORK/photos/photos/Dragonfly_by_Bolly.jpg" "$WORK/photos/colour"
  fi
}

build_ours() {
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUMETRY_BENCH=ON \
    -DLUMETRY_TESTS=OFF -DLUMETRY_GUI=OFF >/dev/null
  cmake --build "$BUILD" --target lumetry-cli lumetry-psnr lumetry-colour >/dev/null
}

# The command that runs one tool over SRC into OUT, pinned like the kit pins its peers.
tool_command() {
  local tool=$1 src=$2 out=$3
  case $tool in
    lumetry)
      local pin=""
      [ "$JOBS" = 1 ] && pin="taskset -c 0 "
      echo "${pin}$CLI $out --quiet --jobs $JOBS --medium-width 500 --small-width 100" ;;
    *) echo "bash $WORK/kit/peers.sh $tool $src $out $JOBS" ;;
  esac
}

# Peak RSS of the largest process the command ran, in MB.
peak_rss_mb() {
  /usr/bin/time -v -o "$WORK/rss.txt" bash -c "$1" >/dev/null 2>&1
  awk -F: '/Maximum resident set size/ { printf "%.1f", $2 / 1024 }' "$WORK/rss.txt"
}

# Mean PSNR of the medium copies in OUT of the photos named in LANDSCAPE. Only landscape photos
# count: the peers size the width and we size the longer side, so portrait copies differ in
# size and their figures would not compare.
mean_psnr() {
  local src=$1 out=$2 name total=0 n=0 db
  for name in "${LANDSCAPE[@]}"; do
    [ -f "$out/medium/$name" ] || continue
    db=$("$PSNR" "$src/$name" "$out/medium/$name" | awk -F'\t' '{print $3}')
    total=$(awk -v a="$total" -v b="$db" 'BEGIN { print a + b }')
    n=$((n + 1))
  done
  awk -v t="$total" -v n="$n" 'BEGIN { if (n) printf "%.2f", t / n; else print "-" }'
}

# Each tool's CIEDE2000 on the colour photos, "mean/p99" for each, in COLOUR_PHOTOS' order.
colour_figures() {
  local tool=$1 src=$WORK/photos/colour out=$WORK/out-colour-$1 name figures=()
  if [ "$tool" = lumetry ]; then
    rm -rf "$out"
    cp -r "$src" "$out"
  fi
  bash -c "$(tool_command "$tool" "$src" "$out")" >/dev/null 2>&1
  for name in "${COLOUR_PHOTOS[@]}"; do
    figures+=("$("$COLOUR" check "$src/$name" "$out/medium/$name" | awk -F'\t' '
      { print ($2 == "-") ? "-" : $2 "/" $3 }')")
  done
  echo "${figures[*]}"
}

install_tools
prepare_kit
build_ours
make_colour_set

TOOLS=(floor lumetry vips sharp gm-size)
TABLE=$WORK/table.md
{
  echo "| set | tool | mean time (s) | x floor | min time (s) | x floor | peak RSS (MB) | x floor | PSNR medium, landscape (dB) | CIEDE2000 mean/p99: Adobe RGB, P3, CMYK |"
  echo "|---|---|---|---|---|---|---|---|---|---|"
} >"$TABLE"

declare -A colour
say "colour"
for tool in "${TOOLS[@]}"; do
  colour[$tool]=$(colour_figures "$tool")
done

for set in "${SETS[@]}"; do
  src=$WORK/photos/$set
  [ -d "$src" ] || { say "no photo set $src"; exit 2; }
  # Our CLI writes its copies beside the photos, so it works on its own copy of the set.
  ours=$WORK/run-$set
  rm -rf "$ours"
  cp -r "$src" "$ours"
  cmds=()
  for tool in "${TOOLS[@]}"; do
    out=$WORK/out-$set-$tool
    [ "$tool" = lumetry ] && out=$ours
    cmds+=(-n "$tool" "$(tool_command "$tool" "$src" "$out")")
  done
  say "timing $set"
  hyperfine -N --warmup 1 --runs "$RUNS" \
    --prepare "rm -rf $ours/medium $ours/small" \
    --export-json "$WORK/$set.json" --export-markdown "$WORK/$set.md" "${cmds[@]}" >&2

  declare -A secs fastest rss psnr
  for tool in "${TOOLS[@]}"; do
    read -r secs[$tool] fastest[$tool] < <(python3 -c "
import json, sys
r = {x['command']: x for x in json.load(open(sys.argv[1]))['results']}[sys.argv[2]]
print('%.3f %.3f' % (r['mean'], r['min']))" "$WORK/$set.json" "$tool")
    out=$WORK/out-$set-$tool
    [ "$tool" = lumetry ] && { out=$ours; rm -rf "$ours/medium" "$ours/small"; }
    rss[$tool]=$(peak_rss_mb "$(tool_command "$tool" "$src" "$out")")
  done
  LANDSCAPE=()
  for f in "$src"/*.jpg; do
    size=$("$PSNR" "$f" "$ours/medium/$(basename "$f")" | awk -F'\t' '{print $2}')
    [ "${size%x*}" -ge "${size#*x}" ] && LANDSCAPE+=("$(basename "$f")")
  done
  for tool in "${TOOLS[@]}"; do
    out=$WORK/out-$set-$tool
    [ "$tool" = lumetry ] && out=$ours
    psnr[$tool]=$(mean_psnr "$src" "$out")
    awk -v set="$set" -v tool="$tool" -v t="${secs[$tool]}" -v tf="${secs[floor]}" \
      -v m="${fastest[$tool]}" -v mf="${fastest[floor]}" \
      -v r="${rss[$tool]}" -v rf="${rss[floor]}" -v p="${psnr[$tool]}" -v c="${colour[$tool]}" \
      'BEGIN { printf "| %s | %s | %.3f | %.2f | %.3f | %.2f | %.1f | %.2f | %s | %s |\n",
               set, tool, t, t / tf, m, m / mf, r, r / rf, p, c }' >>"$TABLE"
  done
  echo "PSNR over ${#LANDSCAPE[@]} landscape photos of $set" >&2
  unset secs fastest rss psnr
done

echo
echo "$(nproc) cores; JOBS=$JOBS; $(date -u +%Y-%m-%d)"
cat "$TABLE"
