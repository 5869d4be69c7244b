#!/bin/bash
# Times a gallery of a folder tree (--recursive --output SITE) against the same photos in one
# flat folder, over N hard links of one ~1600-px JPEG spread over FOLDERS folders two levels deep
# (TREE/y<i>/f<j>/p<k>.jpg). Prints:
#   - the first run of the tree and of the flat folder: photos per second, their ratio, and the
#     peak memory of each (a tree of albums should cost no more than one folder of the photos);
#   - a second run of the tree (nothing changed) and an --update --dry-run of it, each the median
#     of RUNS runs, beside a walk that stats every photo and copy (find TREE SITE), interleaved so
#     that a slower spell of the machine falls on all three alike; both runs should cost little
#     more than that walk;
#   - the number of pages in SITE and the size of the largest.
#
#   bash bench/albums.sh [CLI [N [FOLDERS [WORK]]]]
#     CLI      lumetry-cli to time (default: build/release/bin/lumetry-cli, configured and built
#              first when missing or stale)
#     N        number of photos (default 10000)
#     FOLDERS  number of folders holding them, at most N (default 100)
#     WORK     an empty or missing folder to work in (default: a fresh temporary one, removed after)
# Environment: RUNS (default 5), JOBS (passed as --jobs; default: the CLI's own, one per core),
# TEMPLATE (passed as --template; default: the CLI's own), PAGES (when set, every page of the
# tree's site is then opened in Chromium as a phone: bench/open_pages.mjs).
#
# The photo is made with ImageMagick when the real one is installed, else taken from the build's
# test photos. Fails when a command fails, when a run leaves a copy missing, when the second run
# touches a copy, or when the --dry-run writes anything; never on a time.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
RUNS=${RUNS:-5}
BUILD=$ROOT/build/release

say() { echo "albums: $*" >&2; }

CLI=${1:-}
if [ -z "$CLI" ]; then
  CLI=$BUILD/bin/lumetry-cli
  if [ ! -f "$BUILD/build.ninja" ]; then
    say "configuring $BUILD"
    out=$(cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release 2>&1) ||
      { echo "$out" >&2; say "configuring $BUILD failed"; exit 2; }
  fi
  say "building lumetry-cli in $BUILD"
  out=$(cmake --build "$BUILD" -j2 --target lumetry-cli 2>&1) ||
    { echo "$out" >&2; say "building lumetry-cli failed"; exit 2; }
fi
[ -x "$CLI" ] || { say "$CLI is not a program"; exit 2; }
N=${2:-10000}
[[ $N =~ ^[1-9][0-9]*$ ]] || { say "the photo count must be a positive number, not '$N'"; exit 2; }
FOLDERS=${3:-100}
if ! [[ $FOLDERS =~ ^[1-9][0-9]*$ ]] || ((FOLDERS > N)); then
  say "the folder count must be a positive number no larger than $N, not '$FOLDERS'"
  exit 2
fi
[ -x /usr/bin/time ] || { say "GNU time (/usr/bin/time) is missing: apt-get install time"; exit 2; }
command -v perl >/dev/null || { say "perl is missing"; exit 2; }

if [ -n "${4:-}" ]; then
  WORK=$4
  mkdir -p "$WORK"
  [ -z "$(ls -A "$WORK")" ] || { say "$WORK is not empty"; exit 2; }
else
  WORK=$(mktemp -d)
  trap 'rm -rf "$WORK"' EXIT
fi
TREE=$WORK/tree
FLAT=$WORK/flat
SITE=$WORK/site
SITE2=$WORK/site2
LOG=$WORK/run.log
mkdir -p "$TREE" "$FLAT"

EXTRA=(--quiet)
[ -n "${TEMPLATE:-}" ] && EXTRA+=(--template "$TEMPLATE")
[ -n "${JOBS:-}" ] && EXTRA+=(--jobs "$JOBS")

# One ~1600-px JPEG: a seeded plasma from ImageMagick (about 3 bits a pixel, like a camera's
# JPEG), else a test photo of about that size. A convert that is not ImageMagick's (GraphicsMagick's,
# or a wrapper standing in for it) is known by its version line.
make_photo() {
  local out=$WORK/photo.jpg candidate
  if convert -version 2>/dev/null | head -1 | grep -q '^Version: ImageMagick' &&
    convert -size 1600x1067 -seed 1 plasma:fractal -quality 92 "$out" 2>/dev/null; then
    echo "$out"
    return
  fi
  for candidate in "$ROOT"/build/*/test-photos/{Dune,Storm,FreshFlower}.jpg; do
    [ -f "$candidate" ] && { cp "$candidate" "$out"; echo "$out"; return; }
  done
  say "no ImageMagick and no test photos (build/*/test-photos); install imagemagick or build the tests"
  return 1
}

# The photos, as hard links: a perl link() per name, as a process per name would take minutes.
# Each block of 10000 photos links to a copy of its own, which keeps the links of one file (four
# per photo, with the two sites' links to it) under the 65000 that ext4 allows.
make_photos() {
  local photo=$1 per_y years folder names=() i k first last
  years=$(awk -v f="$FOLDERS" 'BEGIN { y = int(sqrt(f) + 0.5); print y < 1 ? 1 : y }')
  per_y=$(((FOLDERS + years - 1) / years))
  for ((folder = 0; folder < FOLDERS; folder++)); do
    mkdir -p "$TREE/y$((folder / per_y + 1))/f$((folder % per_y + 1))"
  done
  for ((k = 0; k < N; k += 10000)); do
    cp "$photo" "$WORK/photo-$k.jpg"
  done
  # Folder m holds photos [m*N/F, (m+1)*N/F), so the folders differ in size by one at most.
  for ((folder = 0; folder < FOLDERS; folder++)); do
    first=$((folder * N / FOLDERS))
    last=$(((folder + 1) * N / FOLDERS))
    for ((i = first; i < last; i++)); do
      names+=("$WORK/photo-$((i / 10000 * 10000)).jpg"
        "$TREE/y$((folder / per_y + 1))/f$((folder % per_y + 1))/p$((i + 1)).jpg"
        "$WORK/photo-$((i / 10000 * 10000)).jpg" "$FLAT/p$((i + 1)).jpg")
    done
  done
  printf '%s\n' "${names[@]}" |
    perl -ne 'chomp; if ($. % 2) { $from = $_ } else { link($from, $_) or die "$_: $!\n" }'
}

# Runs the CLI; prints its wall time in seconds, its peak memory in KiB and its CPU time (user +
# system) in seconds, which another job on the machine sways less than the wall time. Its own
# output goes to the log, shown on failure.
time_run() {
  local start end
  start=$EPOCHREALTIME
  if ! /usr/bin/time -f '%M %U %S' -o "$WORK/usage" "$CLI" "$@" >"$LOG" 2>&1; then
    cat "$LOG" >&2
    say "failed: $CLI $*"
    return 1
  fi
  end=$EPOCHREALTIME
  tail -1 "$WORK/usage" |
    awk -v s="$start" -v e="$end" '{ printf "%.4f %d %.2f", e - s, $1, $2 + $3 }'
}

time_walk() {
  local start end
  start=$EPOCHREALTIME
  find "$TREE" "$SITE" -printf '%s %T@\n' >/dev/null
  end=$EPOCHREALTIME
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.4f", e - s }'
}

median() {
  printf '%s\n' "$@" | sort -g |
    awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# Name, size, modification time and inode of the files under SITE: the copies alone (those in a
# medium/ or small/ folder), or everything.
copies() { (cd "$SITE" && find . -type f \( -path '*/medium/*' -o -path '*/small/*' \) -printf '%p %s %T@ %i\n' | sort); }
everything() { (cd "$SITE" && find . -printf '%p %s %T@ %i\n' | sort); }

count_copies() { find "$1" -type f -path '*/medium/*' | wc -l; }

loadavg() { cut -d' ' -f1-3 /proc/loadavg; }
load_before=$(loadavg)

photo=$(make_photo)
say "making $N photos in $FOLDERS folders under $TREE, and in $FLAT"
make_photos "$photo"

say "first run of the tree"
out=$(time_run "${EXTRA[@]}" -r -o "$SITE" "$TREE")
read -r tree_s tree_kib tree_cpu <<<"$out"
say "first run of the flat folder"
out=$(time_run "${EXTRA[@]}" -o "$SITE2" "$FLAT")
read -r flat_s flat_kib flat_cpu <<<"$out"
for site in "$SITE" "$SITE2"; do
  made=$(count_copies "$site")
  ((made == N)) || { say "$site holds $made medium copies, not $N"; exit 1; }
done
copies_before=$(copies)

second=() second_kib=() dry=() walk=()
for ((run = 1; run <= RUNS; run++)); do
  say "timed runs $run/$RUNS"
  out=$(time_run "${EXTRA[@]}" -r -o "$SITE" "$TREE")
  read -r s kib _ <<<"$out"
  second+=("$s") second_kib+=("$kib")
  everything_before=$(everything)
  out=$(time_run "${EXTRA[@]}" -r -o "$SITE" --update --dry-run "$TREE")
  read -r s _ _ <<<"$out"
  dry+=("$s")
  if [ "$(everything)" != "$everything_before" ]; then
    diff <(echo "$everything_before") <(everything) | head -20 >&2 || true
    say "an --update --dry-run wrote to the site"
    exit 1
  fi
  walk+=("$(time_walk)")
done
if [ "$(copies)" != "$copies_before" ]; then
  diff <(echo "$copies_before") <(copies) | head -20 >&2 || true
  say "a copy changed although no photo did"
  exit 1
fi

pages=$(find "$SITE" -type f -name 'index*.html' | wc -l)
read -r largest largest_page < <(find "$SITE" -type f -name 'index*.html' -printf '%s %P\n' | sort -n | tail -1)
flat_page=$(find "$SITE2" -type f -name 'index*.html' -printf '%s\n' | sort -n | tail -1)

sec=$(median "${second[@]}")
d=$(median "${dry[@]}")
w=$(median "${walk[@]}")
sec_kib=$(median "${second_kib[@]}")
echo
echo "$(nproc) cores; jobs ${JOBS:-default}; median of $RUNS runs; $(date -u +%Y-%m-%d);" \
  "load average $load_before before, $(loadavg) after"
echo "photo: $(basename "$photo"), $(stat -c %s "$photo") bytes; $N photos in $FOLDERS folders"
echo
echo "| first run | seconds | photos / s | CPU (s) | photos / CPU s | peak RSS (MiB) |"
echo "|---|---|---|---|---|---|"
awk -v n="$N" -v t="$tree_s" -v tc="$tree_cpu" -v tk="$tree_kib" \
  -v f="$flat_s" -v fc="$flat_cpu" -v fk="$flat_kib" 'BEGIN {
  printf "| tree, -r -o | %.2f | %.1f | %.2f | %.1f | %.1f |\n", t, n / t, tc, n / tc, tk / 1024
  printf "| flat, -o | %.2f | %.1f | %.2f | %.1f | %.1f |\n", f, n / f, fc, n / fc, fk / 1024
  printf "| tree / flat | %.3f | %.3f | %.3f | %.3f | %.2f |\n", t / f, f / t, tc / fc, fc / tc, tk / fk }'
echo
echo "| second run (s) | --update --dry-run (s) | find walk (s) | second run / walk | dry run / walk | second run peak RSS (MiB) |"
echo "|---|---|---|---|---|---|"
awk -v s="$sec" -v d="$d" -v w="$w" -v k="$sec_kib" \
  'BEGIN { printf "| %.3f | %.3f | %.3f | %.1f | %.1f | %.1f |\n", s, d, w, s / w, d / w, k / 1024 }'
echo
echo "pages in the site: $pages; largest: $largest_page, $largest bytes (the flat page: $flat_page bytes)"
awk -v t="$tree_s" -v f="$flat_s" -v tc="$tree_cpu" -v fc="$flat_cpu" 'BEGIN {
  if (t > 1.05 * f) printf "note: the tree took %.0f%% longer than the flat folder\n", 100 * (t / f - 1)
  if (tc > 1.05 * fc) printf "note: the tree took %.0f%% more CPU time than the flat folder\n", 100 * (tc / fc - 1) }'
echo "all $N copies of each run made; the second runs changed none; the dry runs wrote nothing"
if [ -n "${PAGES:-}" ]; then
  [ -d "$ROOT/tests/browser/node_modules/playwright-core" ] ||
    (cd "$ROOT/tests/browser" && npm ci --silent)
  (cd "$ROOT/tests/browser" && node "$ROOT/bench/open_pages.mjs" "$SITE")
fi
