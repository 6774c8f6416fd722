#!/usr/bin/env bash
# The real tavrena-convert binary as scripts meet it: exit codes, standard
# streams that fail, and a large input streamed through many read buffers.
set -uo pipefail
convert=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
check() { # what, expected, actual
  if [ "$2" != "$3" ]; then
    echo "FAIL: $1: expected [$2], got [$3]"
    failures=$((failures + 1))
  fi
}

printf '8c2\n' > "$work/song.txt"

"$convert" "$work/song.txt" > /dev/full 2> "$work/err"
check "full standard output: status" 2 $?
check "full standard output: message" "tavrena-convert: Stream write error" "$(cat "$work/err")"

"$convert" "$work/song.txt" >&- 2> "$work/err"
check "closed standard output: status" 2 $?
check "closed standard output: message" "tavrena-convert: Stream write error" "$(cat "$work/err")"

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

exit $((failures > 0))
