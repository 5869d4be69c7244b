#!/bin/bash
# Makes Responsive galleries of the same photos with each choice of copies, from today's JPEG
# copies at density 1 to AVIF and WebP at density 1 and 2, and counts with wire_bytes.mjs the
# bytes a phone and a desktop fetch from each: the page, every thumbnail, three photos opened.
#   bash bench/wire_bytes.sh [PHOTOS [CLI]]
#     PHOTOS  a folder of JPEGs (default: the benchmark set of bench/peers/photos.sh, made
#             when missing)
#     CLI     lumetry-cli (default build/release/bin/lumetry-cli)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
PHOTOS=${1:-}
CLI=${2:-$ROOT/build/release/bin/lumetry-cli}
if [ -z "$PHOTOS" ]; then
  PHOTOS=/tmp/lumbench/photos
  [ -d "$PHOTOS" ] || sh "$ROOT/bench/peers/photos.sh" /tmp/lumbench >&2
fi
[ -x "$CLI" ] || { echo "wire_bytes: $CLI is not a program" >&2; exit 2; }
[ -d "$ROOT/tests/browser/node_modules/playwright-core" ] ||
  (cd "$ROOT/tests/browser" && npm ci --silent)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
galleries=()
for choice in "jpeg|1" "jpeg|1,2" "jpeg,webp|1" "jpeg,avif|1" "jpeg,webp|1,2" "jpeg,avif|1,2" \
  "jpeg,webp,avif|1,2"; do
  formats=${choice%|*} densities=${choice#*|}
  dir=$WORK/${formats//,/+}@${densities//,/+}
  mkdir "$dir"
  cp "$PHOTOS"/*.jpg "$dir/"
  "$CLI" --quiet --no-settings -t Responsive --formats "$formats" --densities "$densities" "$dir" >/dev/null
  galleries+=("$dir")
done
cd "$ROOT/tests/browser"
node "$ROOT/bench/wire_bytes.mjs" "${galleries[@]}"
