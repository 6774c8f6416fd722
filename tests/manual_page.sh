#!/usr/bin/env bash
# The manual page's synopsis against the program it describes: the input
# formats it names are those the program takes, the --wav and --midi line
# names them all and each plays into both files, and INPUT is optional on
# every line, as standard input stands in for it.
set -uo pipefail
convert=$1
page=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/packaging/tavrena-convert.1
. "$(dirname "${BASH_SOURCE[0]}")/check.sh"

synopsis=$(awk '/^\.SH / { on = ($2 == "SYNOPSIS"); next } on' "$page")
# The formats after each --from, one line of the synopsis per usage line.
formats_of() { # usage line
  awk 'after_from { sub(/^\.BR /, ""); sub(/ ]$/, ""); gsub(/ /, ""); print }
       { after_from = ($0 == ".RB [ \\-\\-from") }
       /^\.B tavrena-convert \\-\\-from [a-z]+$/ { print $NF }' <<< "$1" | tr '|' '\n'
}
named=$(formats_of "$synopsis" | sort -u | paste -sd ' ')
taken=$("$convert" --from bogus 2>&1 | sed -n "1s/.*': //p" | sed 's/ or /, /; s/, / /g' | tr ' ' '\n' | sort -u | paste -sd ' ')
check "the synopsis names the input formats the program takes" "$taken" "$named"

wav_line=$(awk '/^\.br$/ { n++; next } n == 1' <<< "$synopsis")
check "the second usage line is the --wav one" 1 "$(grep -c '^\.B \\-\\-wav$' <<< "$wav_line")"
check "the --wav line names every input format" "$taken" "$(formats_of "$wav_line" | sort | paste -sd ' ')"
cd "$work"
echo '4c1 8e1 4g1' > melody.nokia
"$convert" -o melody.siemens melody.nokia
"$convert" --to rtttl -o melody.rtttl melody.nokia
"$convert" --to imelody -o melody.imelody melody.nokia
"$convert" --to ott -o melody.ott melody.nokia
"$convert" --to nokia-keys -o melody.nokia-keys melody.nokia
"$convert" --to fmf -o melody.fmf melody.nokia
"$convert" --midi melody.midi melody.nokia
"$convert" --wav melody.audio melody.nokia
for format in $(formats_of "$wav_line"); do
  "$convert" --from "$format" --wav out.wav < "melody.$format" 2> /dev/null
  check "--from $format --wav from standard input: status" 0 $?
  "$convert" --from "$format" --midi out.mid < "melody.$format" 2> /dev/null
  check "--from $format --midi from standard input: status" 0 $?
done

check "INPUT is optional on every usage line" "" "$(grep -x '\.I INPUT' <<< "$synopsis")"
exit $((failures > 0))
