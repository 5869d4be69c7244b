#!/bin/bash
# Makes Responsive galleries of growing photo counts (hard links of one ~1600-px photo, each
# copied by Lumetry as a real run would) and opens each as a phone would with phone_pages.mjs,
# to find how many photos one page can hold before a phone struggles. Pages are not split here.
#   bash bench/phone_pages.sh [CLI [COUNTS]]
#     CLI     lumetry-cli (default build/release/bin/lumetry-cli)
#     COUNTS  photo counts, blank-separated (default "100 250 500 1000 2000 5000 10000")
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
CLI=${1:-$ROOT/build/release/bin/lumetry-cli}
COUNTS=${2:-100 250 500 1000 2000 5000 10000}
[ -x "$CLI" ] || { echo "phone_pages: $CLI is not a program" >&2; exit 2; }
[ -d "$ROOT/tests/browser/node_modules/playwright-core" ] ||
  (cd "$ROOT/tests/browser" && npm ci --silent)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
convert -size 1600x1067 plasma:fractal -blur 0x2 -quality 90 "$WORK/photo.jpg"
galleries=()
for n in $COUNTS; do
  dir=$WORK/g$n
  mkdir "$dir"
  for ((i = 0; i < n; ++i)); do ln "$WORK/photo.jpg" "$(printf '%s/p%06d.jpg' "$dir" "$i")"; done
  "$CLI" --quiet -t Responsive --columns 3 "$dir" >/dev/null
  galleries+=("$dir")
done
cd "$ROOT/tests/browser"
node "$ROOT/bench/phone_pages.mjs" "${galleries[@]}"
