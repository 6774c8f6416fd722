#!/usr/bin/env bash
# The play key of the real program, heard through a real sound server: a
# private PulseAudio whose only output is a null sink, recorded from that
# sink's monitor with parec, on a private Xvfb display driven by xdotool.
#
#   play_e2e.sh TAVRENA SOUND_CHECK
#
# SOUND_CHECK (sound_check.cpp) judges the recording. Exits 77 (skipped) only
# when Xvfb or PulseAudio is not installed.
set -euo pipefail

app=$(realpath "$1")
check=$(realpath "$2")
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_logs=(app xvfb pulse)

skip_without Xvfb pulseaudio
require parec xdotool

work=$(mktemp -d)
xvfb_pid= pulse_pid= parec_pid= app_pid=
cleanup() {
  end_processes "$app_pid" "$parec_pid" "$pulse_pid" "$xvfb_pid"
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

# Runs the recording's check "$@", keeping what it says in $why.
sound() { why=$("$check" "$1" "$recording" "${@:2}"); }

private_display_start "$work" || fail "no display"
xvfb_pid=$private_display_pid

sound_server_start "$work"

recording=$work/recording.raw
# The recorder keeps its client's files in the server's folder, out of the
# program's home.
pulse_tool parec --device=tavrena.monitor --format=s16le --rate=22050 --channels=1 --raw --latency-msec=10 \
  >"$recording" 2>"$work/parec.log" &
parec_pid=$!
# Bytes recorded so far, and the byte count of SECONDS of recording.
recorded() { stat -c %s "$recording"; }
bytes() { awk -v s="$1" 'BEGIN { printf "%d", s * 22050 * 2 }'; }
grown() { (($(recorded) >= $1)) || { why="$(recorded) bytes recorded"; return 1; }; }
await "the recording" grown "$(bytes 0.1)"

cd "$work/home"
win=
start_app() {
  "$app" >"$work/app.log" 2>&1 &
  app_pid=$!
  await "the main window" one_main_window
  await "keyboard focus in the window" keys_reach_window
}
# Waits for the program to end, with status 0.
ends_well() {
  await "the program to end" ended
  local status=0
  wait "$app_pid" || status=$?
  app_pid=
  [ "$status" -eq 0 ] || fail "exit status $status, not 0"
}
start_app

play_key=(85 261)
clear_key=(126 261)
exit_key=(318 251)

# --- Three notes: a1 at 880 Hz, c3 at 2093 Hz, each 0.6 s at tempo 100,
# then the pause and nothing more. The melody has ended, its pause too, once
# 1.2 s of silence follow: a click then plays again instead of stopping it.
xdotool type --delay 5 '4a1 4c3 4-'
mark=$(recorded)
click "${play_key[@]}"
await "880 Hz for 0.6 s, 2093 Hz for 0.6 s, then silence" sound tones "$mark" 880:0.6 2093:0.6 0:1.2
# Heard soon after the click, the first of the run, which connects to the
# sound server: a generous bound; the benchmark gives the figure.
sound onset "$mark" 1 || fail "the sound began $why s after the click"
echo "click to sound: $why s"

# --- A bad token: the error box, and nothing sounds.
click "${clear_key[@]}"
xdotool type --delay 5 '4c1 8#e2'
mark=$(recorded)
click "${play_key[@]}"
await "the error box" error_box
await "a second of recording" grown $((mark + $(bytes 1)))
sound silent "$mark" || fail "a melody with a bad token sounded: $why"
xdotool key Return
await "the error box to close" box_gone

# --- A long melody, stopped by a second click, falls silent at once. The
# clicks are half a second apart, lest they make a double click, which plays
# once.
click "${clear_key[@]}"
await "keyboard focus back in the window" keys_reach_window
xdotool type --delay 5 '1a1 1a1 1a1 1a1 1a1 1a1'
mark=$(recorded)
click "${play_key[@]}"
await "the long melody to sound" sound heard "$mark" 0.5
stopped_at=$(recorded)
click "${play_key[@]}"
await "0.6 s of recording after the second click" grown $((stopped_at + $(bytes 0.6)))
sound silent $((stopped_at + $(bytes 0.15))) || fail "still sounding after the second click: $why"

# --- Playing again, then Exit while it sounds: the program ends at once,
# with status 0, and the sound with it.
mark=$(recorded)
click "${play_key[@]}"
await "the long melody to sound again" sound heard "$mark" 0.5
stopped_at=$(recorded)
click "${exit_key[@]}"
ends_well
await "0.6 s of recording after Exit" grown $((stopped_at + $(bytes 0.6)))
sound silent $((stopped_at + $(bytes 0.15))) || fail "still sounding after Exit: $why"

# --- SIGTERM while it sounds ends the program as Exit does.
start_app
xdotool type --delay 5 '1a1 1a1 1a1 1a1 1a1 1a1'
mark=$(recorded)
click "${play_key[@]}"
await "the long melody to sound" sound heard "$mark" 0.3
stopped_at=$(recorded)
kill -TERM "$app_pid"
ends_well
await "0.6 s of recording after SIGTERM" grown $((stopped_at + $(bytes 0.6)))
sound silent $((stopped_at + $(bytes 0.15))) || fail "still sounding after SIGTERM: $why"

# Playing kept nothing: the sound library's client wrote no cookie or other
# file into the program's fresh home and XDG folders.
kept=$(find "$HOME" "$TMPDIR" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR" -mindepth 1 2>/dev/null || true)
[ -z "$kept" ] || fail "the runs left behind: $kept"

echo "play end to end: all passed in ${SECONDS}s"
