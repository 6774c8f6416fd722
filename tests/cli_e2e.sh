#!/usr/bin/env bash
# The real tavrena-convert binary as scripts meet it: exit codes, standard
# streams that fail, a large input streamed through many read buffers,
# signals while a file is written, memory on a melody of one huge line, and
# running out of memory.
set -uo pipefail
convert=$1
. "$(dirname "${BASH_SOURCE[0]}")/check.sh"

printf '8c2\n' > "$work/song.txt"

"$convert" "$work/song.txt" > /dev/full 2> "$work/err"
check "full standard output: status" 2 $?
check "full standard output: message" "tavrena-convert: Stream write error" "$(cat "$work/err")"

"$convert" "$work/song.txt" >&- 2> "$work/err"
check "closed standard output: status" 2 $?
check "closed standard output: message" "tavrena-convert: Stream write error" "$(cat "$work/err")"

# A strict reading's text waits in a temporary file, which must not take the
# closed stream's place.
"$convert" --to nokia "$work/song.txt" >&- 2> "$work/err"
check "closed standard output, strict: status" 2 $?
check "closed standard output, strict: message" "tavrena-convert: Stream write error" "$(cat "$work/err")"
"$convert" --to nokia <&- > "$work/out" 2> "$work/err"
check "closed standard input, strict: status" 2 $?
check "closed standard input, strict: message" "tavrena-convert: Stream read error" "$(cat "$work/err")"

# With standard error closed, the output file must not take its number: the
# message would be written over it. Each row: what, the arguments before
# -o, the input.
while IFS='|' read -r what args input; do
  printf earlier > "$work/out.txt"
  # shellcheck disable=SC2086
  printf '%s' "$input" | "$convert" $args -o "$work/out.txt" 2>&-
  check "closed standard error, $what: status" 1 $?
  check "closed standard error, $what: earlier file kept" earlier "$(cat "$work/out.txt")"
done <<'ROWS'
a bad note||8c2 8x
a strict reading|--to nokia|8c2 8x
ROWS

# A name that leads to one of the run's own descriptors is written through
# it, as -o - is: a file that standard output appends to is appended to,
# not replaced. Each row: what, the option, the name, the redirection.
while IFS='|' read -r what option name redirect; do
  printf earlier > "$work/append"
  eval '"$convert" $option "$name" "$work/song.txt" '"$redirect"' "$work/append"'
  check "$what: status" 0 $?
  { printf earlier; "$convert" $option - "$work/song.txt"; } | cmp -s - "$work/append"
  check "$what: appended" 0 $?
  check "$what: nothing left beside it" "" "$(cd "$work" && ls -A | grep '\.part$')"
done <<'ROWS'
-o /dev/stdout|-o|/dev/stdout|>>
--wav /dev/stderr|--wav|/dev/stderr|2>>
--midi /dev/fd/3|--midi|/dev/fd/3|3>>
--to nokia -o /proc/self/fd/4|--to nokia -o|/proc/self/fd/4|4>>
ROWS

# A file-size limit makes writing fail as a full disk does: a message and
# status 2, not the end of the run by SIGXFSZ, and nothing left behind.
awk 'BEGIN { for (i = 0; i < 1000; i++) printf "8c2 "; print "" }' > "$work/thousand.txt"
for args in "-o" "--to nokia -o" "--midi"; do
  rm -rf "$work/fsize" && mkdir "$work/fsize"
  # shellcheck disable=SC2086
  (ulimit -f 1; "$convert" $args "$work/fsize/out" "$work/thousand.txt" 2> "$work/err")
  check "file-size limit, $args: status" 2 $?
  check "file-size limit, $args: message" "tavrena-convert: Stream write error" "$(cat "$work/err")"
  check "file-size limit, $args: nothing left" "" "$(ls -A "$work/fsize")"
done

"$convert" --no-such-option > "$work/out" 2> "$work/err"
check "unknown option: status" 2 $?
check "unknown option: nothing on standard output" "" "$(cat "$work/out")"

printf '8c2 8x\n' | "$convert" - > "$work/out" 2> "$work/err"
check "bad note: status" 1 $?
check "bad note: message" "tavrena-convert: -:1: 'x' is not a valid integer value." "$(cat "$work/err")"
printf 'C 3(1/8)1\r\n8 ' | cmp -s - "$work/out"
check "bad note: partial output" 0 $?

# About 24 MiB of lines of varying length with LF, CR LF and lone CR breaks,
# so that breaks fall across read-buffer boundaries in every way; awk writes
# the input and the expected output side by side.
awk -v input="$work/big.txt" -v expected="$work/expected.txt" 'BEGIN {
  split("8#c2 4- 16.e1 2.a1 32g3 8d2 4.- 1f1", tok, " ");
  split("C 3(1/8)|p  (1/4)|E 2(1/16)|A 2(1/2)|G 4(1/16)|D 3(1/8)|p  (1/4.)|F 2(1/1)", out, "|");
  sharp[1] = 1;
  n = 0;
  for (line = 0; line < 700000; line++) {
    count = 1 + (line * 7) % 13;
    text = "";
    for (i = 0; i < count; i++) {
      k = 1 + (line + i) % 8;
      text = text (i ? " " : "") tok[k];
      n++;
      o = out[k];
      if (k == 1) o = "Cis3(1/8)";
      printf "%s%d\r\n", o, n > expected;
    }
    brk = line % 3 == 0 ? "\n" : (line % 3 == 1 ? "\r\n" : "\r");
    printf "%s%s", text, brk > input;
  }
}'
"$convert" -o "$work/got.txt" "$work/big.txt"
check "large input: status" 0 $?
if ! cmp -s "$work/expected.txt" "$work/got.txt"; then
  echo "FAIL: large input: output differs from the expected text"
  cmp "$work/expected.txt" "$work/got.txt" | head -1
  failures=$((failures + 1))
fi
"$convert" < "$work/big.txt" | cmp -s - "$work/expected.txt"
check "large input through a pipe: same bytes" 0 $?

# The examples of the command line, run as they stand: each indented block
# of "$ COMMAND" lines, with the lines it shows after them, in the README's
# "The command line" and anywhere in the pages of docs/, in a folder that
# holds a copy of examples/. Line ends are compared without their CRs.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
mkdir "$work/readme" && cp -r "$root/examples" "$work/readme/"
awk -v dir="$work/readme" '
  FNR == 1 { section = FILENAME !~ /README\.md$/; block = 0 }
  /^## / && FILENAME ~ /README\.md$/ { section = ($0 == "## The command line") }
  !section { block = 0; next }
  /^    \$ / { if (!block) { n++; block = 1; printf "" > (dir "/" n ".expected") }
              print substr($0, 7) > (dir "/" n ".sh"); next }
  block && /^    / { print substr($0, 5) > (dir "/" n ".expected"); next }
  { block = 0 }
  END { print n + 0 > (dir "/count") }' "$root/README.md" "$root"/docs/*.md
blocks=$(cat "$work/readme/count")
bin=$(cd "$(dirname "$convert")" && pwd)
[ "$blocks" -ge 8 ]
check "README examples: found ($blocks blocks)" 0 $?
for ((i = 1; i <= blocks; i++)); do
  got=$(cd "$work/readme" && PATH="$bin:$PATH" bash "$i.sh" 2>&1 | tr -d '\r')
  check "README example $i: $(head -1 "$work/readme/$i.sh")" "$(cat "$work/readme/$i.expected")" "$got"
done

# Nothing but the earlier file is left when a signal ends a run that writes
# a file; the status is the signal's. INPUT is a FIFO held open, so the run
# waits with its temporary file made. Signals are reset to their defaults,
# as a background job would otherwise ignore SIGINT.
only_earlier_left() { # what
  check "$1: earlier file kept" "earlier" "$(cat "$work/sig/out.txt")"
  check "$1: no temporary file left" "out.txt" "$(ls -A "$work/sig")"
}
wait_for_part() {
  local i
  for ((i = 0; i < 500; i++)); do
    compgen -G "$work/sig/.*.part" > /dev/null && return 0
    sleep 0.01
  done
  return 1
}
# Each row: the signal, whether OUTPUT exists before, and the options before
# OUTPUT; a file the run created goes again.
while read -r signal earlier options; do
  what="SIG$signal during $options, $earlier"
  rm -rf "$work/sig" && mkdir "$work/sig"
  [ "$earlier" = earlier ] && printf earlier > "$work/sig/out.txt"
  rm -f "$work/fifo" && mkfifo "$work/fifo"
  # shellcheck disable=SC2086
  env --default-signal="$signal" "$convert" $options "$work/sig/out.txt" "$work/fifo" 2> /dev/null &
  pid=$!
  exec 3> "$work/fifo"
  printf '8c2 4- ' >&3
  wait_for_part
  check "$what: temporary file made" 0 $?
  kill -s "$signal" "$pid"
  wait "$pid" 2> /dev/null
  status=$?
  check "$what: status" $((128 + $(kill -l "$signal"))) "$status"
  exec 3>&-
  if [ "$earlier" = earlier ]; then
    only_earlier_left "$what"
  else
    check "$what: nothing left" "" "$(ls -A "$work/sig")"
  fi
done <<'ROWS'
INT earlier -o
TERM earlier -o
HUP earlier -o
INT new -o
TERM new --midi
HUP new --to=nokia -o
ROWS
# --wav makes its file once the melody is read: a long one at the slowest
# tempo keeps it writing long enough to be interrupted.
awk 'BEGIN { for (i = 0; i < 1000; i++) printf "1c1 "; print "" }' > "$work/long.txt"
rm -rf "$work/sig" && mkdir "$work/sig" && printf earlier > "$work/sig/out.txt"
"$convert" --wav "$work/sig/out.txt" --tempo 25 "$work/long.txt" &
pid=$!
wait_for_part
check "SIGTERM during --wav: temporary file made" 0 $?
kill -s TERM "$pid"
wait "$pid" 2> /dev/null
check "SIGTERM during --wav: status" 143 $?
only_earlier_left "SIGTERM during --wav"

# A sanitized build maps memory of its own, so its peaks and limits mean
# nothing, and its runtime must be loaded before any preloaded library.
if grep -q __asan_init "$convert"; then
  echo "SKIP: memory and resource checks, $convert is built with AddressSanitizer"
  exit $((failures > 0))
fi

# No thread can be made: the run needs none.
printf '#include <errno.h>\n#include <pthread.h>\nint pthread_create(pthread_t *t, const pthread_attr_t *a, void *(*f)(void *), void *p)\n{ (void)t; (void)a; (void)f; (void)p; return EAGAIN; }\n' > "$work/nothreads.c"
if cc -shared -fPIC -o "$work/nothreads.so" "$work/nothreads.c"; then
  printf '8c2 4-\n' | LD_PRELOAD="$work/nothreads.so" "$convert" > "$work/out" 2> "$work/err"
  check "no threads: status" 0 "${PIPESTATUS[1]}"
  check "no threads: output" "C 3(1/8)1 p  (1/4)2" "$(tr -d '\r' < "$work/out" | tr '\n' ' ' | sed 's/ $//')"
else
  echo "FAIL: no threads: cannot build the preloaded library"
  failures=$((failures + 1))
fi

# A melody of 300 MiB on one line is converted note by note: memory stays
# that of a short one. --wav reads it strictly in the same few MiB; there its
# tokens are all refused, as no WAV file could hold that many notes and the
# reading would stop at the first MiB.
one_line() { yes "$1" | head -c $((300 * 1024 * 1024)) | tr '\n' ' '; }
peak_kib() { awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time.txt"; }
one_line '8c2 4- 16.e1 2.a1 32g3' | /usr/bin/time -v -o "$work/time.txt" "$convert" > /dev/null
check "300 MiB on one line: status" 0 "${PIPESTATUS[1]}"
kib=$(peak_kib)
[ "$kib" -lt 16384 ]
check "300 MiB on one line: peak memory under 16 MiB (got $kib KiB)" 0 $?
one_line '8c0 4x 16.e9' | /usr/bin/time -v -o "$work/time.txt" "$convert" --wav "$work/one-line.wav" 2> /dev/null
check "300 MiB on one line, --wav: status" 1 "${PIPESTATUS[1]}"
kib=$(peak_kib)
[ "$kib" -lt 16384 ]
check "300 MiB on one line, --wav: peak memory under 16 MiB (got $kib KiB)" 0 $?

# Strict readings keep memory flat too: 64 MiB of ringtones from a pipe, their
# composer text held back in a temporary file until the end, and read twice
# from a copy for a ringtone.
yes 'Tune:d=8,o=5,b=900:c,d#,e.,p,32g,2a6,h' | head -n 1700000 > "$work/tunes.txt"
for to in nokia rtttl; do
  /usr/bin/time -v -o "$work/time.txt" "$convert" --from rtttl --to "$to" < <(cat "$work/tunes.txt") > "$work/out-$to"
  check "64 MiB of ringtones from a pipe, --to $to: status" 0 $?
  kib=$(peak_kib)
  [ "$kib" -lt 16384 ]
  check "64 MiB of ringtones from a pipe, --to $to: peak memory under 16 MiB (got $kib KiB)" 0 $?
done
check "64 MiB of ringtones: every note" "$((7 * 1700000))" "$(wc -w < "$work/out-nokia")"
# A check, a line at a time: a finding of each tune, its upper-case B.
/usr/bin/time -v -o "$work/time.txt" "$convert" --from rtttl --check esphome < <(tr h B < "$work/tunes.txt") > "$work/out-check"
check "64 MiB of ringtones from a pipe, --check esphome: status" 1 $?
check "64 MiB of ringtones from a pipe, --check esphome: a finding a tune" 1700000 "$(wc -l < "$work/out-check")"
kib=$(peak_kib)
[ "$kib" -lt 16384 ]
check "64 MiB of ringtones from a pipe, --check esphome: peak memory under 16 MiB (got $kib KiB)" 0 $?
rm -f "$work/tunes.txt" "$work"/out-*

# --from midi as songs meet it. A song of 300 quarter notes on c1, its
# tokens longer than a file-size limit of one block.
song=$work/long.mid
{
  printf 'MThd\0\0\0\6\0\0\0\1\0\140MTrk\0\0\11\144'
  for ((i = 0; i < 300; i++)); do printf '\0\220\110\144\140\200\110\0'; done
  printf '\0\377\57\0'
} > "$song"
# Nothing is written to a file, so a file-size limit stops nothing.
for args in "--to nokia" "--to siemens" "--midi -"; do
  # shellcheck disable=SC2086
  bytes=$( (ulimit -f 1; "$convert" --from midi $args "$song" 2> "$work/err" | wc -c; exit "${PIPESTATUS[0]}") )
  check "a song to a pipe under a file-size limit, $args: status" 0 $?
  check "a song to a pipe under a file-size limit, $args: message" "" "$(cat "$work/err")"
  [ "$bytes" -gt 1024 ]
  check "a song to a pipe under a file-size limit, $args: more than the limit written ($bytes bytes)" 0 $?
done
check "a song's 300 notes" 300 "$("$convert" --from midi --to nokia "$song" | wc -w)"
# A ringtone's notes are handed on the same way.
"$convert" --from midi --to ott -o "$work/long.ott" "$song" 2> /dev/null
bytes=$( (ulimit -f 1; "$convert" --from ott --to siemens "$work/long.ott" 2> "$work/err" | wc -c; exit "${PIPESTATUS[0]}") )
check "a ringtone to a pipe under a file-size limit: status" 0 $?
check "a ringtone to a pipe under a file-size limit: message" "" "$(cat "$work/err")"
[ "$bytes" -gt 1024 ]
check "a ringtone to a pipe under a file-size limit: more than the limit written ($bytes bytes)" 0 $?
# Nor is an endless input read without end as a ringtone: past what one can
# hold, the start is refused as the whole would be.
timeout 20 "$convert" --from ott --to nokia < /dev/zero > "$work/out" 2> "$work/err"
check "endless zero bytes as a ringtone: status" 1 $?
check "endless zero bytes as a ringtone: message" "tavrena-convert: -: byte 1: not a Smart Messaging ringtone" "$(cat "$work/err")"
ott_bytes=$(stat -c %s "$work/long.ott")
timeout 20 "$convert" --from ott --to nokia < <(cat "$work/long.ott" /dev/zero) > "$work/out" 2> "$work/err"
check "a ringtone and endless bytes after it: status" 1 $?
check "a ringtone and endless bytes after it: message" \
  "tavrena-convert: -: byte $ott_bytes: bytes after the command end" "$(cat "$work/err")"
# A terminal gets no ringtone, whichever name leads to it; a pipe does.
printf '4c1\n' > "$work/one.txt"
for out in - /dev/stdout /dev/fd/1 /proc/self/fd/1; do
  said=$(script -qec "'$convert' --to ott -o $out '$work/one.txt'" /dev/null < /dev/null)
  check "--to ott -o $out on a terminal: status" 2 $?
  case $said in *"option '--to ott' writes binary"*) refused=yes ;; *) refused=no ;; esac
  check "--to ott -o $out on a terminal: refused" yes "$refused"
  "$convert" --to ott -o "$out" "$work/one.txt" | cmp -s - <("$convert" --to ott "$work/one.txt")
  check "--to ott -o $out into a pipe" 0 $?
done
# What is no MIDI file is refused at its first bytes, however long it is.
timeout 20 "$convert" --from midi --to nokia < /dev/zero > "$work/out" 2> "$work/err"
check "endless zero bytes as a song: status" 1 $?
check "endless zero bytes as a song: message" "tavrena-convert: -: byte 0: not a MIDI file" "$(cat "$work/err")"
# A check reads text, which ends at its first zero byte.
for input in /dev/zero -; do
  (ulimit -v 200000; timeout 20 "$convert" --from rtttl --check esphome "$input" < /dev/zero > "$work/out" 2> "$work/err")
  check "endless zero bytes to check, $input: status" 0 $?
  check "endless zero bytes to check, $input: message" "" "$(cat "$work/err")"
done
# A RIFF file whose last chunk has an odd length and no pad byte.
printf 'RIFF\x13\x00\x00\x00RMIDLIST\x07\x00\x00\x00INFOabc' > "$work/odd.mid"
"$convert" --from midi --to nokia "$work/odd.mid" > "$work/out" 2> "$work/err"
check "an RMID file without its last pad byte: status" 1 $?
check "an RMID file without its last pad byte: message" \
  "tavrena-convert: $work/odd.mid: byte 0: not a MIDI file: a RIFF RMID file without a data chunk" "$(cat "$work/err")"
rm -f "$song" "$work/odd.mid" "$work/long.ott"

# Out of memory: one token of 300 MiB under a 100 MB limit.
printf earlier > "$work/oom.txt"
(ulimit -v 100000; head -c $((300 * 1024 * 1024)) /dev/zero | tr '\0' 'a' | "$convert" -o "$work/oom.txt" 2> "$work/err"; exit "${PIPESTATUS[2]}")
check "out of memory: status" 2 $?
check "out of memory: message" "tavrena-convert: Out of memory" "$(cat "$work/err")"
check "out of memory: earlier file kept" "earlier" "$(cat "$work/oom.txt")"
check "out of memory: no temporary file left" "" "$(cd "$work" && ls -A | grep '\.part$')"

exit $((failures > 0))
