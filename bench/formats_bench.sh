#!/usr/bin/env bash
# Times the ringtone and Siemens readers against cat on the same 64 MiB files,
# side by side in one run, and measures their peak memory: ringtone text as
# many tunes and as one tune on a single line, and Siemens note lines. Builds
# nothing: pass the build folder (default: build/ at the top of the source
# tree). RUNS sets the number of timed runs of each (default 5).
#   bench/formats_bench.sh [BUILD_DIR]
set -euo pipefail

. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
build=${1:-$root/build}
tool=$build/bench/formats_bench
runs=${RUNS:-5}
bench_require "$build" "$tool"

echo "formats_bench: $(nproc) cores, median of $runs runs each, 64 MiB files"
for kind in rtttl rtttl-one-line siemens; do
  format=${kind%-one-line}
  file=$work/$kind
  "$tool" write "$kind" $((64 * 1024 * 1024)) > "$file"
  bytes=$(stat -c %s "$file")
  # The file must read without an error, or the timing means nothing.
  notes=$("$tool" read "$format" "$file")

  read -r cat_ns read_ns < <(time_against_cat "$file" "$tool" read "$format")
  kib=$(peak_kib "$tool" read "$format" "$file")
  awk -v kind="$kind" -v bytes="$bytes" -v notes="$notes" -v c="$cat_ns" -v t="$read_ns" -v kib="$kib" 'BEGIN {
    printf "%s (%d bytes, %s):\n", kind, bytes, notes
    printf "  cat FILE > /dev/null   %9.1f ms  %8.1f MB/s\n", c / 1e6, bytes / c * 1e3
    printf "  reader                 %9.1f ms  %8.1f MB/s\n", t / 1e6, bytes / t * 1e3
    printf "  ratio reader / cat     %9.2f    (target <= 10)\n", t / c
    printf "  peak memory of reader  %9.1f MiB (%d KiB)\n", kib / 1024, kib
  }'
  rm -f "$file"
done
