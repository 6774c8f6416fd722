#!/usr/bin/env bash
# --to nokia-keys against gammu's nokiacomposer, and --to fmf, on real
# ringtones, one a line in TUNES (or KEYS_GAMMU_TUNES), which stay outside
# the repository. Prints, for the first half of the tunes, the second and
# all: how many --from rtttl reads, how many each writer takes, how many
# tunes the keys write with gammu's groups, and the warnings of the keys
# (tunes past the composer's 50 notes, pauses before the first note left
# out). KEYS_GAMMU_VERBOSE=1 prints each tune whose groups differ, from the
# first group that does.
#
#   bench/keys_gammu.sh [BUILD] [TUNES]        BUILD is build/ unless given
set -u
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build}
tunes=${2:-${KEYS_GAMMU_TUNES:-}}
convert=$build/cli/tavrena-convert
name=$(basename "$0")
[ -x "$convert" ] || { echo "$name: $convert is missing; build $build first" >&2; exit 2; }
[ -n "$tunes" ] && [ -r "$tunes" ] || { echo "$name: give a file of ringtones, one a line" >&2; exit 2; }
command -v gammu > /dev/null || { echo "$name: gammu is not installed" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

total=$(grep -c '' "$tunes")
half=$(((total + 1) / 2))
# One line a tune: its half, then 1 or 0 for read, keys, fmf, same as
# gammu, then the keys' warnings.
n=0
while IFS= read -r tune || [ -n "$tune" ]; do
  n=$((n + 1))
  part=first
  [ "$n" -gt "$half" ] && part=last
  printf '%s\n' "$tune" > "$work/tune.rtttl"
  read=0 keys=0 fmf=0 same=0 past=0 leading=0
  "$convert" --from rtttl --to nokia "$work/tune.rtttl" > /dev/null 2>&1 && read=1
  if "$convert" --from rtttl --to nokia-keys "$work/tune.rtttl" > "$work/keys.txt" 2> "$work/warnings.txt"; then
    keys=1
    grep -q 'notes; the composer holds' "$work/warnings.txt" && past=1
    grep -q 'before the tune.s first note' "$work/warnings.txt" && leading=1
  fi
  "$convert" --from rtttl --to fmf "$work/tune.rtttl" > /dev/null 2>&1 && fmf=1
  timeout 20 gammu nokiacomposer "$work/tune.rtttl" 2> /dev/null |
    sed -n 's/^To enter it please press: //p' | tr -s ' ' '\n' | sed '/^$/d' > "$work/gammu.groups"
  tail -n +2 "$work/keys.txt" | tr -d '\r' | tr -s ' ' '\n' | sed '/^$/d' > "$work/ours.groups"
  if [ "$keys" = 1 ] && cmp -s "$work/gammu.groups" "$work/ours.groups"; then
    same=1
  elif [ "${KEYS_GAMMU_VERBOSE:-}" = 1 ]; then
    first=$(paste "$work/gammu.groups" "$work/ours.groups" | awk -F '\t' '$1 != $2 { print NR ": gammu " ($1 == "" ? "-" : $1) ", ours " ($2 == "" ? "-" : $2); exit }')
    echo "tune $n differs at group $first ($(grep -c '' < "$work/gammu.groups") groups against $(grep -c '' < "$work/ours.groups"))" >&2
  fi
  echo "$part $read $keys $fmf $same $past $leading"
done < "$tunes" > "$work/rows"

report() { # label, awk condition on the half
  awk -v label="$1" "$2"' { t++; r += $2; k += $3; f += $4; s += $5; p += $6; l += $7 }
    END { printf "%-12s %3d tunes: read %3d, --to nokia-keys %3d, --to fmf %3d, gammu'"'"'s groups %3d; past 50 notes %3d, leading pauses left out %3d\n", label, t, r, k, f, s, p, l }' "$work/rows"
}
report "first half" '$1 == "first"'
report "second half" '$1 == "last"'
report "all" '1'
