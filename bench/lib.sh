# Sourced by the benchmark scripts that time a program against cat: sets
# root to the top of the source tree, and work to a temporary folder removed
# at exit. The caller sets runs, the number of timed runs of each.

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Exits 2, saying why, unless each program given is built and /usr/bin/time
# is installed. build is the build folder.
bench_require() { # build, programs...
  local name build=$1 tool
  name=$(basename "$0")
  shift
  for tool in "$@"; do
    if [ ! -x "$tool" ]; then
      echo "$name: $tool is missing; build $build first (with TAVRENA_BENCH on)" >&2
      exit 2
    fi
  done
  if [ ! -x /usr/bin/time ]; then
    echo "$name: /usr/bin/time is missing (Debian package 'time')" >&2
    exit 2
  fi
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

now() { date +%s%N; }

# Median of the numbers given, one a line.
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Runs cat FILE and COMMAND... FILE in turn, $runs times each after a run of
# each to warm up, so that both meet the same machine state; prints the
# median nanoseconds of each.
time_against_cat() { # file, command...
  local file=$1 i start
  shift
  : > "$work/cat.ns"
  : > "$work/command.ns"
  cat "$file" > /dev/null
  "$@" "$file" > /dev/null
  for ((i = 0; i < runs; i++)); do
    start=$(now)
    cat "$file" > /dev/null
    echo $(($(now) - start)) >> "$work/cat.ns"
    start=$(now)
    "$@" "$file" > /dev/null
    echo $(($(now) - start)) >> "$work/command.ns"
  done
  echo "$(median < "$work/cat.ns") $(median < "$work/command.ns")"
}

# The peak resident memory in KiB of COMMAND..., its output thrown away.
peak_kib() { # command...
  /usr/bin/time -v -o "$work/time.txt" "$@" > /dev/null
  awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time.txt"
}

# Prints a command's median time against cat's on a file of BYTES bytes,
# their ratio against the greatest aimed at, and the command's peak memory
# with what it is aimed at, if anything:
#   report_against_cat BYTES CAT_NS NS KIB NAME LINE RATIO_TARGET [MEMORY_TARGET]
# where NAME names the command in the ratio and memory lines, LINE in its
# timing line.
report_against_cat() {
  awk -v bytes="$1" -v c="$2" -v t="$3" -v kib="$4" -v name="$5" -v line="$6" -v target="$7" -v memory="${8:-}" 'BEGIN {
    printf "  %-33s %9.1f ms  %8.1f MB/s\n", "cat FILE > /dev/null", c / 1e6, bytes / c * 1e3
    printf "  %-33s %9.1f ms  %8.1f MB/s\n", line, t / 1e6, bytes / t * 1e3
    printf "  %-33s %9.2f    (target <= %s)\n", "ratio " name " / cat", t / c, target
    printf "  %-33s %9.1f MiB (%d KiB%s)\n", "peak memory of " name, kib / 1024, kib, memory == "" ? "" : "; target " memory
  }'
}
