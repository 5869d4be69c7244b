#!/bin/bash
# Times the window's photos on large albums: the first screen of thumbnails of 1,000 photos with
# their small copies and without, scrolling 10,000 photos page by page, and the memory the
# thumbnails keep (see bench/window_photos.cpp). Runs on a private X server at 1280 x 800.
#
#   bash bench/window_photos.sh [BENCH [WORK]]
#     BENCH  lumetry-window-bench (default: build/bench/bin, then build/release/bin; built with
#            -DLUMETRY_GUI=ON -DLUMETRY_BENCH=ON)
#     WORK   where the albums are made and kept between runs (default: ~/.cache/lumetry-window)
#
# The first run makes the copies of 1,000 photos, about a minute; the runs after only time.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
say() { echo "window_photos: $*" >&2; }

BENCH=${1:-}
if [ -z "$BENCH" ]; then
  for candidate in "$ROOT/build/bench/bin/lumetry-window-bench" \
                   "$ROOT/build/release/bin/lumetry-window-bench"; do
    [ -x "$candidate" ] && { BENCH=$candidate; break; }
  done
  [ -n "$BENCH" ] || { say "no lumetry-window-bench in build/bench/bin or build/release/bin; name one"; exit 2; }
fi
WORK=${2:-${XDG_CACHE_HOME:-$HOME/.cache}/lumetry-window}
mkdir -p "$WORK"
command -v xvfb-run >/dev/null || { say "xvfb-run is needed (apt-get install xvfb)"; exit 2; }
# The user's own window settings stay as they are.
export XDG_CONFIG_HOME=$WORK/config
exec xvfb-run -a -s "-screen 0 1400x900x24" env QT_QPA_PLATFORM=xcb "$BENCH" "$WORK"
