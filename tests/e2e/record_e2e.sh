#!/usr/bin/env bash
# The record key of the real program, hearing a melody through a real sound
# server: a private PulseAudio whose null sink's monitor is the default input
# (a source named microphone), on a private Xvfb display driven by xdotool.
# The melody, rendered by tavrena-convert --wav, is played into the null sink
# with paplay between the two clicks of the record key; the notes heard are
# converted and saved, and their pitches checked.
#
#   record_e2e.sh TAVRENA TAVRENA_CONVERT
#
# Exits 77 (skipped) only when Xvfb or PulseAudio is not installed.
set -euo pipefail

app=$(realpath "$1")
converter=$(realpath "$2")
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_logs=(app xvfb pulse)

skip_without Xvfb pulseaudio
require paplay pactl xdotool import compare

work=$(mktemp -d)
xvfb_pid= pulse_pid= app_pid=
cleanup() {
  end_processes "$app_pid" "$pulse_pid" "$xvfb_pid"
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

private_display_start "$work" || fail "no display"
xvfb_pid=$private_display_pid
files=$work/files
mkdir "$files"

sound_server_start "$work" -L "module-remap-source master=tavrena.monitor source_name=microphone"

# c2 e2 g2 c3, a quarter note each at tempo 100, then a rest.
printf '4c2 4e2 4g2 4c3 4-\n' >"$files/melody.txt"
"$converter" --wav "$files/melody.wav" "$files/melody.txt"

"$app" >"$work/app.log" 2>&1 &
app_pid=$!
win=
await "the main window" one_main_window
await "keyboard focus in the window" keys_reach_window

record_key=(85 402)
convert_key=(260 240)
save_key=(203 256)

# The text of the input box, left of where its cursor blinks, into
# $work/$1.png.
input_box() {
  eval "$(xdotool getwindowgeometry --shell "$win")"
  import -window root -crop "90x60+$((X + 39))+$((Y + 130))" +repage "$work/$1.png"
}
input_box before

# The program records once its stream reads from the microphone.
recording() { pulse_tool pactl list source-outputs | grep -q 'application.name = "QtPulseAudio'; }
click "${record_key[@]}"
await "the program to record" recording
pulse_tool paplay "$files/melody.wav"
click "${record_key[@]}"
stopped() { ! recording; }
await "the recording to stop" stopped
# The recording is read apart from the window, and its notes then replace
# the instructions.
notes_in_box() { input_box now; ! compare -metric AE "$work/before.png" "$work/now.png" null: 2>/dev/null; }
await "the notes heard in the input box" notes_in_box

# The notes heard are in the input box: convert them and save the lines.
click "${convert_key[@]}"
click "${save_key[@]}"
dialog_up() { dialog=$(visible_named '^Save As') && [ -n "$dialog" ] && focused "$dialog"; }
await "the Save As dialog" dialog_up
xdotool key ctrl+a
xdotool type --delay 5 "$files/heard.txt"
xdotool key Return
saved() { [ -s "$files/heard.txt" ]; }
await "the lines saved" saved
# Each line starts with the note's letter, sharp and octave; rests and the
# durations the tempo found are left out of the comparison.
heard=$(cut -c1-3 "$files/heard.txt" | grep -v '^p' | tr -d '\r' | paste -sd, -)
[ "$heard" = "C 3,E 3,G 3,C 4" ] || fail "heard $heard, not C 3,E 3,G 3,C 4: $(tr '\r\n' '  ' <"$files/heard.txt")"

kill -TERM "$app_pid"
await "the program to end" ended
wait "$app_pid" || fail "exit status $?, not 0"
app_pid=

echo "record end to end: all passed in ${SECONDS}s"
