#!/bin/bash
# Times what a run over an unchanged gallery costs: a plain second run, an --update and an
# --update --dry-run, each the median of RUNS runs (interleaved, so that a slower spell of the
# machine falls on all three alike), over N copies of one small photo. The first run, which makes
# the copies, is timed once and reported beside them. An --update over an unchanged gallery should
# only stat, so its ratio to the second run is the figure to watch.
#
#   bash bench/update.sh [CLI [N [WORK]]]
#     CLI   lumetry-cli to time (default: build/release/bin, then build/dev/bin)
#     N     number of photos (default 10000)
#     WORK  an empty or missing folder to work in (default: a fresh temporary one, removed after)
# Environment: RUNS (default 5), JOBS (passed as --jobs; default: the CLI's own, one per core).
#
# Fails when a command fails, when an --update touches a copy of the unchanged gallery, or when a
# --dry-run writes anything; never on a time.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
RUNS=${RUNS:-5}
PHOTO=$ROOT/tests/data/exif-orientation/hopper.jpg

say() { echo "update: $*" >&2; }

CLI=${1:-}
if [ -z "$CLI" ]; then
  for candidate in "$ROOT/build/release/bin/lumetry-cli" "$ROOT/build/dev/bin/lumetry-cli"; do
    [ -x "$candidate" ] && { CLI=$candidate; break; }
  done
  [ -n "$CLI" ] || { say "no lumetry-cli in build/release/bin or build/dev/bin; name one"; exit 2; }
fi
[ -x "$CLI" ] || { say "$CLI is not a program"; exit 2; }
N=${2:-10000}
[[ $N =~ ^[1-9][0-9]*$ ]] || { say "the photo count must be a positive number, not '$N'"; exit 2; }

if [ -n "${3:-}" ]; then
  WORK=$3
  mkdir -p "$WORK"
  [ -z "$(ls -A "$WORK")" ] || { say "$WORK is not empty"; exit 2; }
else
  WORK=$(mktemp -d)
  trap 'rm -rf "$WORK"' EXIT
fi
GALLERY=$WORK/photos
LOG=$WORK/run.log
mkdir -p "$GALLERY"

EXTRA=(--quiet)
[ -n "${JOBS:-}" ] && EXTRA+=(--jobs "$JOBS")

# N separate files, each a copy of the photo. tee writes a few hundred at a time, which is far
# quicker than a cp per photo and keeps under the limit of open files.
make_photos() {
  local names=() i
  for ((i = 1; i <= N; i++)); do
    printf -v 'names[i-1]' '%s/p%05d.jpg' "$GALLERY" "$i"
  done
  for ((i = 0; i < N; i += 500)); do
    tee "${names[@]:i:500}" <"$PHOTO" >/dev/null
  done
}

# Seconds the command took, printed on stdout; its own output goes to the log, shown on failure.
time_run() {
  local start end
  start=$EPOCHREALTIME
  if ! "$CLI" "$@" >"$LOG" 2>&1; then
    cat "$LOG" >&2
    say "failed: $CLI $*"
    return 1
  fi
  end=$EPOCHREALTIME
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.4f", e - s }'
}

median() {
  printf '%s\n' "$@" | sort -g |
    awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# Name, size, modification time and inode of every file under the given folders of the gallery:
# a copy remade in place or replaced by a rename both show.
listing() { (cd "$GALLERY" && find "$@" -type f -printf '%p %s %T@ %i\n' | sort); }

say "making $N photos in $GALLERY"
make_photos
say "first run"
first=$(time_run "${EXTRA[@]}" "$GALLERY")
[ -f "$GALLERY/.lumetry-copies.tsv" ] || { say "the first run left no record of its copies"; exit 1; }
copies_before=$(listing medium small)

plain=() update=() dry=()
for ((run = 1; run <= RUNS; run++)); do
  say "timed runs $run/$RUNS"
  plain+=("$(time_run "${EXTRA[@]}" "$GALLERY")")
  update+=("$(time_run "${EXTRA[@]}" --update "$GALLERY")")
  everything_before=$(listing .)
  dry+=("$(time_run "${EXTRA[@]}" --update --dry-run "$GALLERY")")
  if [ "$(listing .)" != "$everything_before" ]; then
    diff <(echo "$everything_before") <(listing .) | head -20 >&2 || true
    say "an --update --dry-run wrote to the gallery"
    exit 1
  fi
done

if [ "$(listing medium small)" != "$copies_before" ]; then
  diff <(echo "$copies_before") <(listing medium small) | head -20 >&2 || true
  say "a copy changed although no photo did"
  exit 1
fi
copies=$(echo "$copies_before" | wc -l)

p=$(median "${plain[@]}")
u=$(median "${update[@]}")
d=$(median "${dry[@]}")
echo
echo "$(nproc) cores; jobs ${JOBS:-default}; median of $RUNS runs; $(date -u +%Y-%m-%d)"
echo "| photos | first run (s) | second run (s) | --update (s) | --update --dry-run (s) | --update / second run |"
echo "|---|---|---|---|---|---|"
awk -v n="$N" -v f="$first" -v p="$p" -v u="$u" -v d="$d" \
  'BEGIN { printf "| %d | %.3f | %.3f | %.3f | %.3f | %.2f |\n", n, f, p, u, d, u / p }'
echo
echo "all $copies copies unchanged by the second runs and updates; the dry runs wrote nothing"
