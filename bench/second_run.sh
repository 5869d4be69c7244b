#!/bin/bash
# Times a run over a gallery in which nothing changed against a walk that stats every file of it
# (find TREE -printf '%s %T@\n'), and compares the peak memory of that run with the first run's:
# a run that changes nothing should cost little more than looking at each file, and never hold
# more memory than the run that made the gallery.
#
# The gallery is a folder tree of ALBUMS folders of PER small photos each (TREE/a001/p001.jpg ...),
# made in place with --recursive; ALBUMS 0 makes one folder of PER photos instead. The photos are
# copies of one small test photo, so that the figures are what each file costs, not decoding.
# Prints the first run (seconds, peak RSS), then the medians of RUNS second runs and walks,
# interleaved so that a slower spell of the machine falls on both alike, their ratio and the
# second run's peak RSS; with UPDATE=1 the same for --update.
#
#   bash bench/second_run.sh [CLI [ALBUMS [PER [WORK]]]]
#     CLI     lumetry-cli to time (default: build/release/bin, then build/rel/bin, then build/dev/bin)
#     ALBUMS  number of album folders (default 40); 0 for one folder
#     PER     photos in each (default 100)
#     WORK    an empty or missing folder to work in (default: a fresh temporary one, removed after)
# Environment: RUNS (default 7), TEMPLATE (default Responsive), JOBS (passed as --jobs; default:
# the CLI's own, one per core it may use), UPDATE (1: time --update as well). Pin it to the cores
# to measure on with taskset: taskset -c 0,1 bash bench/second_run.sh.
#
# Fails when a command fails or when a run after the first touches a copy; never on a time.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
RUNS=${RUNS:-7}
TEMPLATE=${TEMPLATE:-Responsive}
PHOTO=$ROOT/tests/data/exif-orientation/hopper.jpg

say() { echo "second_run: $*" >&2; }

CLI=${1:-}
if [ -z "$CLI" ]; then
  for candidate in "$ROOT"/build/{release,rel,dev}/bin/lumetry-cli; do
    [ -x "$candidate" ] && { CLI=$candidate; break; }
  done
  [ -n "$CLI" ] || { say "no lumetry-cli under build/*/bin; name one"; exit 2; }
fi
[ -x "$CLI" ] || { say "$CLI is not a program"; exit 2; }
ALBUMS=${2:-40}
PER=${3:-100}
[[ $ALBUMS =~ ^[0-9]+$ ]] || { say "the album count must be a number, not '$ALBUMS'"; exit 2; }
[[ $PER =~ ^[1-9][0-9]*$ ]] || { say "the photo count must be a positive number, not '$PER'"; exit 2; }
[ -x /usr/bin/time ] || { say "GNU time (/usr/bin/time) is missing: apt-get install time"; exit 2; }

if [ -n "${4:-}" ]; then
  WORK=$4
  mkdir -p "$WORK"
  [ -z "$(ls -A "$WORK")" ] || { say "$WORK is not empty"; exit 2; }
else
  WORK=$(mktemp -d)
  trap 'rm -rf "$WORK"' EXIT
fi
TREE=$WORK/tree
LOG=$WORK/run.log
mkdir -p "$TREE"

ARGS=(--quiet --template "$TEMPLATE")
[ -n "${JOBS:-}" ] && ARGS+=(--jobs "$JOBS")
((ALBUMS > 0)) && ARGS+=(--recursive)

# PER separate copies of the photo in each folder: tee writes a few hundred at a time, far
# quicker than a cp per photo, within the limit of open files.
make_folder() {
  local folder=$1 names=() i
  mkdir -p "$folder"
  for ((i = 1; i <= PER; i++)); do
    printf -v 'names[i-1]' '%s/p%06d.jpg' "$folder" "$i"
  done
  for ((i = 0; i < PER; i += 500)); do
    tee "${names[@]:i:500}" <"$PHOTO" >/dev/null
  done
}

# Runs the CLI over the tree; prints its wall time in seconds and its peak memory in KiB. Its
# output goes to the log, shown on failure.
time_run() {
  local start end
  start=$EPOCHREALTIME
  if ! /usr/bin/time -f '%M' -o "$WORK/usage" "$CLI" "${ARGS[@]}" "$@" "$TREE" >"$LOG" 2>&1; then
    cat "$LOG" >&2
    say "failed: $CLI ${ARGS[*]} $* $TREE"
    return 1
  fi
  end=$EPOCHREALTIME
  awk -v s="$start" -v e="$end" -v k="$(tail -1 "$WORK/usage")" 'BEGIN { printf "%.4f %d", e - s, k }'
}

time_walk() {
  local start end
  start=$EPOCHREALTIME
  find "$TREE" -printf '%s %T@\n' >/dev/null
  end=$EPOCHREALTIME
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.4f", e - s }'
}

median() {
  printf '%s\n' "$@" | sort -g |
    awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# Name, size, modification time and inode of every copy: one remade or replaced shows.
copies() {
  (cd "$TREE" && find . -type f \( -path '*/medium*/*' -o -path '*/small*/*' \) \
    -printf '%p %s %T@ %i\n' | sort)
}

if ((ALBUMS == 0)); then
  say "making $PER photos in $TREE"
  make_folder "$TREE"
else
  say "making $ALBUMS albums of $PER photos in $TREE"
  for ((album = 1; album <= ALBUMS; album++)); do
    make_folder "$(printf '%s/a%03d' "$TREE" "$album")"
  done
fi
photos=$((ALBUMS > 0 ? ALBUMS * PER : PER))

say "first run"
out=$(time_run)
read -r first_s first_kib <<<"$out"
before=$(copies)
[ -n "$before" ] || { say "the first run made no copy"; exit 1; }

second=() second_kib=() update=() update_kib=() walk=()
for ((run = 1; run <= RUNS; run++)); do
  say "timed runs $run/$RUNS"
  out=$(time_run)
  read -r s kib <<<"$out"
  second+=("$s") second_kib+=("$kib")
  walk+=("$(time_walk)")
  if [ "${UPDATE:-}" = 1 ]; then
    out=$(time_run --update)
    read -r s kib <<<"$out"
    update+=("$s") update_kib+=("$kib")
  fi
done
if [ "$(copies)" != "$before" ]; then
  diff <(echo "$before") <(copies) | head -20 >&2 || true
  say "a copy changed although no photo did"
  exit 1
fi

w=$(median "${walk[@]}")
echo
echo "$(nproc) cores; jobs ${JOBS:-default}; $TEMPLATE; median of $RUNS runs; $(date -u +%Y-%m-%d)"
echo "$photos photos in $( ((ALBUMS > 0)) && echo "$ALBUMS albums" || echo "one folder"); $(find "$TREE" | wc -l) files and folders once made"
echo
echo "| run | seconds | / stat walk | peak RSS (MiB) | / first run's |"
echo "|---|---|---|---|---|"
row() {
  awk -v name="$1" -v s="$2" -v w="$w" -v k="$3" -v f="$first_kib" \
    'BEGIN { printf "| %s | %.3f | %.2f | %.1f | %.2f |\n", name, s, s / w, k / 1024, k / f }'
}
row "first" "$first_s" "$first_kib"
row "second" "$(median "${second[@]}")" "$(median "${second_kib[@]}")"
if [ "${UPDATE:-}" = 1 ]; then row "--update" "$(median "${update[@]}")" "$(median "${update_kib[@]}")"; fi
awk -v w="$w" 'BEGIN { printf "| stat walk (find) | %.3f | 1.00 | | |\n", w }'
echo
echo "every copy unchanged by the runs after the first"
