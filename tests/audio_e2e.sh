#!/usr/bin/env bash
# tavrena-convert --from audio on sound it made itself: known tunes played
# with --wav, heard back at the tempo given and at the tempo estimated; and
# the inputs that hold no melody.
set -uo pipefail
convert=$1
. "$(dirname "${BASH_SOURCE[0]}")/check.sh"

# tune, tempo
tunes=(
  "8e2 8#d2 8e2 8#d2 8e2 8b1 8d2 8c2 4a1 8- 8c1 8e1 8a1 4b1|125"
  "4e2 4e2 4f2 4g2 4g2 4f2 4e2 4d2 4c2 4c2 4d2 4e2 4.e2 8d2 2d2|100"
  "16a2 16a2 8a2 8a2 4c3 16- 16g2 8.e2 2- 4c1 4#f1 2b1|160"
)
for entry in "${tunes[@]}"; do
  tune=${entry%|*} tempo=${entry#*|}
  printf '%s\n' "$tune" | "$convert" --wav "$work/tune.wav" --tempo "$tempo"
  got=$("$convert" --from audio --tempo "$tempo" --to nokia "$work/tune.wav" 2> "$work/err" | tr -d '\r')
  check "at $tempo given: tokens" "$tune" "$got"
  check "at $tempo given: nothing on standard error" "" "$(cat "$work/err")"
  got=$("$convert" --from audio --to nokia - < "$work/tune.wav" 2> "$work/err" | tr -d '\r')
  check "at $tempo estimated: tokens" "$tune" "$got"
  check "at $tempo estimated: tempo shown" "tavrena-convert: -: estimated tempo $tempo" "$(cat "$work/err")"
done

# Heard, then written as the composer text would be: the same WAV again.
printf '8c2 8e2 4g2\n' | "$convert" --wav "$work/first.wav" --tempo 120
"$convert" --from audio --tempo 120 --wav "$work/again.wav" "$work/first.wav"
check "WAV heard and played again: status" 0 $?
cmp -s "$work/first.wav" "$work/again.wav"
check "WAV heard and played again: same bytes" 0 $?
"$convert" --from audio --transpose 12 --tempo 120 --to nokia "$work/first.wav" > "$work/out"
check "transposed before naming" "8c3 8e3 4g3" "$(tr -d '\r' < "$work/out")"
# A WAV through a pipe is read as it comes: no temporary copy is needed.
cat "$work/first.wav" | TMPDIR=$work/none "$convert" --from audio --tempo 120 --to nokia -o "$work/piped.txt" - 2> "$work/err"
check "WAV through a pipe: tokens" "8c2 8e2 4g2" "$(tr -d '\r' < "$work/piped.txt")"
check "WAV through a pipe: nothing on standard error" "" "$(cat "$work/err")"
# At 8000 Hz the top of the range is out of reach, and that is said.
cp "$work/first.wav" "$work/low8k.wav"
printf '\x40\x1f\x00\x00\x80\x3e\x00\x00' | dd of="$work/low8k.wav" bs=1 seek=24 conv=notrunc 2> /dev/null
"$convert" --from audio --tempo 120 -o "$work/out.txt" "$work/low8k.wav" 2> "$work/err"
check "8000 Hz: status" 0 $?
check "8000 Hz: message" "tavrena-convert: $work/low8k.wav: a sample rate of 8000 Hz holds no note above a3: higher notes are not heard" "$(cat "$work/err")"

# No melody: status 1, a message, and an earlier OUTPUT left as it was.
printf 'earlier' > "$work/out.txt"
printf '8c2 8e2\n' > "$work/text.txt"
"$convert" --from audio -o "$work/out.txt" "$work/text.txt" 2> "$work/err"
check "text file: status" 1 $?
check "text file: message" "tavrena-convert: $work/text.txt: not a sound file: its first bytes are no sound format known" "$(cat "$work/err")"
head -c 268435456 /dev/zero | "$convert" --from audio - 2> "$work/err"
check "256 MiB of zeros piped: status" 1 $?
check "256 MiB of zeros piped: message" "tavrena-convert: -: not a sound file: its first bytes are no sound format known" "$(cat "$work/err")"
# A WAV at 3999 Hz is sound, at a rate too low to hear a tune in.
cp "$work/first.wav" "$work/low.wav"
printf '\x9f\x0f\x00\x00\x3e\x1f\x00\x00' | dd of="$work/low.wav" bs=1 seek=24 conv=notrunc 2> /dev/null
"$convert" --from audio "$work/low.wav" 2> "$work/err"
check "3999 Hz: status" 1 $?
check "3999 Hz: message" "tavrena-convert: $work/low.wav: a sample rate of 3999 Hz is too low to hear a tune in (4000 Hz at least)" "$(cat "$work/err")"
printf '4-\n' | "$convert" --wav "$work/silent.wav"
"$convert" --from audio -o "$work/out.txt" "$work/silent.wav" 2> "$work/err"
check "silence: status" 1 $?
check "silence: message" "tavrena-convert: $work/silent.wav: no notes were heard" "$(cat "$work/err")"
"$convert" --from audio -o "$work/out.txt" - < /dev/null 2> "$work/err"
check "empty input: status" 1 $?
check "earlier OUTPUT kept" "earlier" "$(cat "$work/out.txt")"
"$convert" --from audio "$work/missing.wav" 2> "$work/err"
check "missing INPUT: status" 2 $?

exit $((failures > 0))
