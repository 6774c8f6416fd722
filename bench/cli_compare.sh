#!/usr/bin/env bash
# Times two builds of tavrena-convert against cat on the same generated files,
# in turn within each round, so that a busy machine meets all three alike: the
# default conversion of melodies of each size in SIZES (MiB, default "64 256")
# and the strict reading of 64 MiB of ringtones. Prints the median of RUNS
# rounds (default 7) and each build's ratio to cat. Builds nothing.
#   bench/cli_compare.sh OLD_BUILD_DIR NEW_BUILD_DIR
set -euo pipefail

. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
if [ $# -ne 2 ]; then
  echo "usage: $(basename "$0") OLD_BUILD_DIR NEW_BUILD_DIR" >&2
  exit 2
fi
old=$1/cli/tavrena-convert
new=$2/cli/tavrena-convert
runs=${RUNS:-7}
bench_require "$2" "$old" "$new" "$2/bench/melody_gen" "$2/bench/formats_bench"

# Median nanoseconds of cat, the old and the new build on FILE, ARGS before it.
compare() { # label, file, args...
  local label=$1 file=$2 i start
  shift 2
  : > "$work/cat.ns"
  : > "$work/old.ns"
  : > "$work/new.ns"
  for ((i = 0; i <= runs; i++)); do
    start=$(now)
    cat "$file" > /dev/null
    [ "$i" -gt 0 ] && echo $(($(now) - start)) >> "$work/cat.ns"
    start=$(now)
    "$old" "$@" "$file" > /dev/null
    [ "$i" -gt 0 ] && echo $(($(now) - start)) >> "$work/old.ns"
    start=$(now)
    "$new" "$@" "$file" > /dev/null
    [ "$i" -gt 0 ] && echo $(($(now) - start)) >> "$work/new.ns"
  done
  awk -v label="$label" -v c="$(median < "$work/cat.ns")" -v o="$(median < "$work/old.ns")" \
    -v n="$(median < "$work/new.ns")" 'BEGIN {
    printf "%s:\n  cat %8.1f ms   old %8.1f ms (%5.1f x cat)   new %8.1f ms (%5.1f x cat)\n",
      label, c / 1e6, o / 1e6, o / c, n / 1e6, n / c
  }'
}

echo "median of $runs rounds, $(nproc) cores"
for mib in ${SIZES:-64 256}; do
  file=$work/melody-$mib.txt
  "$2/bench/melody_gen" $((mib * 1024 * 1024)) > "$file"
  cmp -s <("$old" "$file") <("$new" "$file") || echo "  (the builds' outputs differ)"
  compare "$mib MiB melody, tavrena-convert FILE" "$file"
  rm -f "$file"
done
file=$work/rtttl.txt
"$2/bench/formats_bench" write rtttl $((64 * 1024 * 1024)) > "$file"
compare "64 MiB of ringtones, --from rtttl --to nokia" "$file" --from rtttl --to nokia
