#!/usr/bin/env bash
# A 30-minute recording at 22.05 kHz mono (a tune played 400 times with
# --wav) heard by tavrena-convert --from audio: peak memory and CPU seconds
# a minute of sound, from /usr/bin/time, read from a file and from a pipe,
# with the tempo given and estimated (targets: at most 64 MiB, at most 1 s a
# minute). Then SILENCE_HOURS of silence (10 unless set) played with --wav
# straight into --from audio through a pipe: peak memory, the same whatever
# the length, and whether it took a copy on disk (TMPDIR points nowhere, so
# a copy would fail the run).
#
#   [SILENCE_HOURS=N] bench/audioin_long.sh [BUILD]
set -uo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
build=${1:-$root/build}
convert=$build/cli/tavrena-convert
bench_require "$build" "$convert"

line='8c2 8e2 4g2 8a2 8g2 4e2 8d2 8c2 4d2 2c2 4-'
for ((i = 0; i < 400; i++)); do echo "$line"; done > "$work/long.txt"
"$convert" --wav "$work/long.wav" --tempo 120 "$work/long.txt"
# 44 bytes of header, 2 bytes a sample.
minutes=$(awk -v b="$(stat -c %s "$work/long.wav")" 'BEGIN { printf "%.2f", (b - 44) / 2 / 22050 / 60 }')
echo "recording: $minutes minutes at 22.05 kHz mono"

run() { # what, command...
  local what=$1
  shift
  /usr/bin/time -f '%M %U %S' -o "$work/time.txt" "$@" > /dev/null 2> /dev/null
  awk -v what="$what" -v m="$minutes" '{ printf "%-28s peak %6.1f MiB   CPU %.2f s a minute\n", what, $1 / 1024, ($2 + $3) / m }' "$work/time.txt"
}
run "file, tempo given" "$convert" --from audio --tempo 120 --to nokia "$work/long.wav"
run "file, tempo estimated" "$convert" --from audio --to nokia "$work/long.wav"
run "pipe, tempo given" sh -c "cat '$work/long.wav' | '$convert' --from audio --tempo 120 --to nokia -"

hours=${SILENCE_HOURS:-10}
# A whole pause at tempo 25 lasts 9.6 s.
awk -v h="$hours" 'BEGIN { n = int(h * 3600 / 9.6); for (i = 0; i < n; i++) printf "1- "; print "" }' > "$work/silence.txt"
/usr/bin/time -f '%M %U %S' -o "$work/time.txt" sh -c \
  "'$convert' --wav - --tempo 25 '$work/silence.txt' | TMPDIR='$work/nowhere' '$convert' --from audio --tempo 120 --to nokia -" \
  > /dev/null 2> "$work/err.txt"
copy=none
grep -q "temporary file" "$work/err.txt" && copy="needed (the run failed)"
# No note is heard, so time's first line says the status was not 0.
tail -n 1 "$work/time.txt" | awk -v what="pipe, $hours h of silence" -v m="$((hours * 60))" -v copy="$copy" \
  '{ printf "%-28s peak %6.1f MiB   CPU %.2f s a minute   copy on disk: %s\n", what, $1 / 1024, ($2 + $3) / m, copy }'

