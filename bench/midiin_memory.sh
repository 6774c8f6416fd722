#!/usr/bin/env bash
# The peak memory of tavrena-convert --from midi against the song's size,
# measured whole with /usr/bin/time as a person meets it: songs of 4, 10 and
# 40 MiB, each as a song of four tracks and as one voice that is all tune
# (the most notes to keep), read from a file and from a pipe. Builds
# nothing: pass the build folder (default: build/ at the top of the source
# tree). SIZES lists the sizes in MiB (default "4 10 40").
#   bench/midiin_memory.sh [BUILD_DIR]
set -euo pipefail

. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
build=${1:-$root/build}
convert=$build/cli/tavrena-convert
generate=$build/bench/midi_gen
bench_require "$build" "$convert" "$generate"

# Peak resident KiB of reading FILE, given as an argument or piped in.
peak_of() { # how, file
  if [ "$1" = file ]; then
    /usr/bin/time -f %M -o "$work/time.txt" "$convert" --from midi --to nokia "$2" > /dev/null
  else
    /usr/bin/time -f %M -o "$work/time.txt" "$convert" --from midi --to nokia < "$2" > /dev/null
  fi
  cat "$work/time.txt"
}

echo "tavrena-convert --from midi --to nokia, peak resident memory against the file (target: at most 8 times)"
printf '  %-28s %10s %12s %7s %12s %7s\n' "song" "MiB" "file: MiB" "times" "pipe: MiB" "times"
for mib in ${SIZES:-4 10 40}; do
  for kind in song line; do
    file=$work/$kind-$mib.mid
    if [ "$kind" = line ]; then
      "$generate" --line $((mib * 1024 * 1024)) > "$file"
      what="one voice, all tune"
    else
      "$generate" $((mib * 1024 * 1024)) > "$file"
      what="four tracks"
    fi
    bytes=$(stat -c %s "$file")
    from_file=$(peak_of file "$file")
    # A pipe: cat feeds standard input, which cannot be measured beforehand.
    from_pipe=$(cat "$file" | { /usr/bin/time -f %M -o "$work/time.txt" "$convert" --from midi --to nokia > /dev/null; cat "$work/time.txt"; })
    awk -v what="$what" -v bytes="$bytes" -v f="$from_file" -v p="$from_pipe" 'BEGIN {
      printf "  %-28s %10.1f %12.1f %7.2f %12.1f %7.2f\n", what, bytes / 1048576, f / 1024, f * 1024 / bytes, p / 1024, p * 1024 / bytes
    }'
    rm -f "$file"
  done
done
