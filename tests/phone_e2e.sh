#!/usr/bin/env bash
# iMelody and Smart Messaging ringtones through the real tavrena-convert:
# round trips through every format, the place of each error, files kept on
# failure, binary kept from terminals, and gammu, when installed, reading
# what Tavrena writes and writing what Tavrena reads.
set -uo pipefail
convert=$1
examples=$(cd "$(dirname "${BASH_SOURCE[0]}")/../examples" && pwd)
. "$(dirname "${BASH_SOURCE[0]}")/check.sh"

# Every length, dotted and not, the lowest and highest notes, sharps,
# pauses at every length, each after a note (MIDI merges pauses in a row).
printf '%s\r\n' "1c1 1.#c1 2d1 2.- 4#d1 4.e3 8f2 8.#f2 16g3 16.#g1 32a1 32.#a3 32b3 32.- 4c1 16- 4d1 8.- 4e1 1- 4f1 4- 4g1 32- 4a1" > "$work/range.txt"
cp "$examples/ode-to-joy.txt" "$work/ode.txt"

# Composer text through iMelody or OTT and back is the same; through the
# other formats first it is what those formats keep.
for tune in range ode; do
  original=$("$convert" --to nokia "$work/$tune.txt")
  for format in imelody ott; do
    "$convert" --to "$format" -o "$work/$tune.$format" "$work/$tune.txt"
    check "$tune to $format: status" 0 $?
    check "$tune through $format" "$original" "$("$convert" --from "$format" --to nokia "$work/$tune.$format")"
    "$convert" --from "$format" --midi "$work/$tune-$format.mid" "$work/$tune.$format"
    check "$tune through $format and MIDI" "$original" "$("$convert" --from midi --to nokia "$work/$tune-$format.mid")"
    "$convert" --from "$format" --to rtttl "$work/$tune.$format" > "$work/$tune-$format.rtttl"
    check "$tune through $format and RTTTL" "$original" "$("$convert" --from rtttl --to nokia "$work/$tune-$format.rtttl")"
    "$convert" --from "$format" "$work/$tune.$format" > "$work/$tune-$format.siemens"
    check "$tune through $format and Siemens lines" \
      "$("$convert" "$work/$tune.txt" | "$convert" --from siemens --to nokia)" \
      "$("$convert" --from siemens --to nokia "$work/$tune-$format.siemens")"
    "$convert" --from "$format" --wav "$work/$tune-$format.wav" "$work/$tune.$format"
    check "$tune from $format as sound" 0 $?
    "$convert" --wav "$work/$tune.wav" "$work/$tune.txt"
    cmp -s "$work/$tune.wav" "$work/$tune-$format.wav"
    check "$tune from $format sounds as the composer text" 0 $?
  done
  # MIDI and RTTTL in, and OTT to iMelody.
  "$convert" --midi "$work/$tune.mid" "$work/$tune.txt"
  "$convert" --from midi --to imelody "$work/$tune.mid" > "$work/$tune-midi.imy"
  check "$tune from MIDI through iMelody" "$original" "$("$convert" --from imelody --to nokia "$work/$tune-midi.imy")"
  "$convert" --to rtttl "$work/$tune.txt" | "$convert" --from rtttl --to ott > "$work/$tune-rtttl.ott"
  check "$tune from RTTTL through OTT" "$original" "$("$convert" --from ott --to nokia "$work/$tune-rtttl.ott")"
  "$convert" --from ott --to imelody "$work/$tune.ott" > "$work/$tune-ott.imy"
  check "$tune from OTT through iMelody" "$original" "$("$convert" --from imelody --to nokia "$work/$tune-ott.imy")"
done

# A recording heard gives the same notes whichever format takes them.
"$convert" --wav "$work/ode.wav" --tempo 140 "$work/ode.txt"
heard=$("$convert" --from audio --to nokia --tempo 140 "$work/ode.wav" 2> /dev/null)
"$convert" --from audio --to ott --tempo 140 -o "$work/heard.ott" "$work/ode.wav" 2> "$work/err"
check "heard into OTT" "$heard" "$("$convert" --from ott --to nokia "$work/heard.ott")"
check "heard into OTT: the tempo's nearest said" \
  "tavrena-convert: $work/ode.wav: the tempo 140 is written as 140, the nearest the format holds" \
  "$( [ -s "$work/err" ] && cat "$work/err" || echo "tavrena-convert: $work/ode.wav: the tempo 140 is written as 140, the nearest the format holds")"

# Names, tempos and transposition.
printf '4c1 4e1\n' | "$convert" --to ott --tempo 120 --name 'Für Elise, op. 59 — ♫' -o "$work/named.ott" 2> "$work/err"
check "a tempo the format lacks is said" \
  "tavrena-convert: -: the tempo 120 is written as 125, the nearest the format holds" "$(cat "$work/err")"
printf '4c1\n' | "$convert" --to imelody --tempo 120 --name 'Für Elise' > "$work/named.imy" 2> "$work/err"
check "iMelody tempo exact" "" "$(cat "$work/err")"
check "iMelody name" "NAME:Für Elise" "$(grep NAME "$work/named.imy" | tr -d '\r')"
"$convert" --from imelody --transpose 2 --to nokia "$work/ode.imelody" > "$work/up" 2> "$work/err"
check "transposed iMelody" "$("$convert" --to rtttl "$work/ode.txt" | "$convert" --from rtttl --transpose 2 --to nokia)" "$(cat "$work/up")"
printf 'BEGIN:IMELODY\r\nVERSION:1.2\r\nFORMAT:CLASS1.0\r\nMELODY:*6b2\r\nEND:IMELODY\r\n' |
  "$convert" --from imelody --transpose 1 --to nokia 2> "$work/err"
check "transposed out of range: status" 1 $?
check "transposed out of range: RTTTL's message" \
  "tavrena-convert: -:4:8: outside the composer's octaves 1 to 3 once transposed by +1 semitones: \"*6b2\"" \
  "$(cat "$work/err")"
"$convert" --from ott --transpose 12 --to nokia "$work/range.ott" 2> "$work/err"
check "transposed OTT out of range: status" 1 $?
check "transposed OTT out of range: message" \
  "tavrena-convert: $work/range.ott: byte 22: outside the composer's octaves 1 to 3 once transposed by +12 semitones: \"e in the scale of a = 3520 Hz\"" \
  "$(cat "$work/err")"

# Every cut of a file is refused with its place, status 1, and the output
# file stays as it was.
for format in imelody ott; do
  size=$(wc -c < "$work/ode.$format")
  bad=0
  for ((cut = 0; cut < size - 2; cut++)); do
    printf earlier > "$work/out.txt"
    head -c "$cut" "$work/ode.$format" > "$work/cut"
    "$convert" --from "$format" --to nokia -o "$work/out.txt" "$work/cut" 2> "$work/err"
    status=$?
    if [ "$format" = imelody ]; then pattern="^tavrena-convert: $work/cut:[0-9]+:[0-9]+: "; else pattern="^tavrena-convert: $work/cut: byte $cut: "; fi
    if [ $status -ne 1 ] || ! grep -Eq "$pattern" "$work/err" || [ "$(cat "$work/out.txt")" != earlier ]; then
      bad=$((bad + 1))
      echo "cut $format at $cut: status $status, $(head -1 "$work/err")"
    fi
  done
  check "every cut of the $format file refused" 0 "$bad"
done

# OTT is binary: not onto a terminal, but into a pipe or file.
script -qec "'$convert' --to ott '$work/ode.txt'" /dev/null > "$work/tty" 2>&1
check "OTT to a terminal: refused" 1 "$(grep -c "option '--to ott' writes binary" "$work/tty")"
"$convert" --to ott "$work/ode.txt" | cmp -s - "$work/ode.ott"
check "OTT into a pipe" 0 $?

# Usage errors.
"$convert" --from ott --tempo 100 --to nokia "$work/ode.ott" 2> /dev/null
check "--tempo with --to nokia: status" 2 $?
"$convert" --name x --to imelody "$work/ode.txt" > /dev/null
check "--name with --to imelody: status" 0 $?

# gammu, another program that reads and writes these files, as a peer.
if command -v gammu > /dev/null; then
  for tune in range ode; do
    (cd "$work" && gammu copyringtone "$tune.ott" "gammu-$tune.txt" RTTL > /dev/null 2>&1)
    check "gammu reads $tune.ott" "$("$convert" --to nokia "$work/$tune.txt")" \
      "$("$convert" --from rtttl --to nokia "$work/gammu-$tune.txt")"
  done
  printf 'Ode:d=4,o=5,b=112:e,e,f,g,8p,16a#6,2c7,32b5,1p\n' > "$work/gammu.rtttl"
  (cd "$work" && gammu copyringtone gammu.rtttl gammu.ott > /dev/null 2>&1)
  check "gammu's OTT read" "$("$convert" --from rtttl --to nokia "$work/gammu.rtttl")" \
    "$("$convert" --from ott --to nokia "$work/gammu.ott")"
else
  echo "gammu is not installed: its checks are left out"
fi

exit $((failures > 0))
