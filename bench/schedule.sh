#!/bin/bash
# Times a run over a folder whose one photo costs more than half of the whole: a 20 MP
# progressive JPEG at quality 100 among 16 ordinary photos. Handed out in list order, that photo
# may start last and keep one core busy while the others idle; handed out heaviest first, the
# run's wall time comes close to its CPU time shared out over the cores. Prints, per run and as
# medians, the wall time, the CPU time and the ratio wall / (CPU / cores); 1.0 is the best.
#
#   bash bench/schedule.sh [CLI [PHOTOS]]
#     CLI     lumetry-cli to time (default: build/release/bin, then build/dev/bin)
#     PHOTOS  folder of the test photos (default: build/release/test-photos, then build/dev/...)
# Environment: RUNS (default 7), JOBS (default: the number of cores).
#
# Installs what it needs (cjpeg and djpeg for the progressive photo, GNU time). Never fails on a
# time.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=../scripts/lib.sh
source "$ROOT/scripts/lib.sh"
lumetry_install_missing libjpeg-turbo-progs time
RUNS=${RUNS:-7}
JOBS=${JOBS:-$(nproc)}
say() { echo "schedule: $*" >&2; }

CLI=${1:-}
PHOTOS=${2:-}
for build in release dev; do
  [ -z "$CLI" ] && [ -x "$ROOT/build/$build/bin/lumetry-cli" ] && CLI=$ROOT/build/$build/bin/lumetry-cli
  [ -z "$PHOTOS" ] && [ -d "$ROOT/build/$build/test-photos" ] && PHOTOS=$ROOT/build/$build/test-photos
done
[ -x "${CLI:-}" ] || { say "no lumetry-cli found; name one"; exit 2; }
[ -d "${PHOTOS:-}" ] || { say "no test photos found; build the project's tests first"; exit 2; }

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
mkdir "$WORK/photos"
djpeg "$PHOTOS/Kleiber_by_Lukas_Baubkus.jpg" | cjpeg -quality 100 -progressive >"$WORK/photos/z-big.jpg"
n=0
for round in 1 2; do
  for photo in "$PHOTOS"/*.jpg; do
    case $(basename "$photo") in Kleiber*|testorig*) continue ;; esac
    ((n < 16)) || break
    cp "$photo" "$WORK/photos/$round-$(basename "$photo")"
    n=$((n + 1))
  done
done

walls=() ratios=()
printf '| run | wall (s) | CPU (s) | wall / (CPU / %d cores) |\n|---|---|---|---|\n' "$JOBS"
for ((run = 1; run <= RUNS; run++)); do
  rm -rf "$WORK/photos/medium" "$WORK/photos/small" "$WORK/photos/.lumetry-copies.tsv"
  /usr/bin/time -f '%e %U %S' -o "$WORK/time" "$CLI" --quiet --jobs "$JOBS" "$WORK/photos" >/dev/null
  read -r wall user system <"$WORK/time"
  cpu=$(awk -v u="$user" -v s="$system" 'BEGIN { print u + s }')
  ratio=$(awk -v w="$wall" -v c="$cpu" -v j="$JOBS" 'BEGIN { print w / (c / j) }')
  printf '| %d | %.2f | %.2f | %.2f |\n' "$run" "$wall" "$cpu" "$ratio"
  walls+=("$wall") ratios+=("$ratio")
done
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
printf '| median | %.2f | | %.2f |\n' "$(median "${walls[@]}")" "$(median "${ratios[@]}")"
