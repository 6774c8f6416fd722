# Sourced by the end-to-end scripts that drive the real window on a private
# Xvfb display (scripts/private-display.sh, which this sources too). The
# caller sets work to its temporary folder, win to the main window once
# found (one_main_window does) and app_pid to the program's process; wm is
# set only when a window manager runs. e2e_logs names the logs under $work
# that fail shows, "app" being the program's output and "xvfb" the display's.

e2e_lib=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$e2e_lib/../../scripts/private-display.sh"

# In a sanitizer build, leaks inside the system's own libraries are theirs.
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$e2e_lib/lsan.supp"

e2e_logs=(app xvfb)
fail() {
  echo "FAIL: $*" >&2
  local log
  for log in "${e2e_logs[@]}"; do
    if [ -s "${work:-}/$log.log" ]; then
      if [ "$log" = app ]; then echo "The program's output:" >&2; else echo "The $log log:" >&2; fi
      tail -n 20 "$work/$log.log" >&2
    fi
  done
  exit 1
}

# Exits 77 (skipped) when a tool the test cannot do without is missing.
skip_without() {
  local tool
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null; then
      echo "$tool is not installed: skipped (scripts/setup.sh installs it)"
      exit 77
    fi
  done
}

# Fails when a tool is missing that comes with the others on a set-up machine.
require() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/setup.sh installs it)"
  done
}

# Runs "$@" until it succeeds, for at most 20 s. A check may say in $why
# what it last found wrong.
why=
await() {
  local what=$1
  shift
  local deadline=$((SECONDS + 20))
  why=
  until "$@"; do
    ((SECONDS < deadline)) || fail "timed out waiting for $what${why:+: $why}"
    sleep 0.05
  done
}

# The visible windows whose name matches $1, one id a line. xdotool finding
# none exits 1 and says nothing; any other failure (an X error, as when a
# window goes while it is being looked at) is no answer, and fails here, so
# that a window is never taken for gone when it could not be looked at.
visible_named() {
  local status=0
  xdotool search --onlyvisible --name "$1" 2>"$work/xdotool.err" || status=$?
  [ ! -s "$work/xdotool.err" ] && { [ "$status" -eq 0 ] || [ "$status" -eq 1 ]; }
}
# Those of them that are not the main window.
other_than_main() {
  visible_named "$1" >"$work/named" || return 1
  grep -vx "$win" "$work/named" || true
}
focused() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ]; }
click() { xdotool mousemove --window "$win" "$1" "$2" click 1; }

# Exactly one main window is up: its id in win.
one_main_window() {
  kill -0 "$app_pid" 2>/dev/null || fail "the program ended at start"
  local ids
  ids=$(visible_named '^Tavrena$') || return 1
  [ -n "$ids" ] && [ "$(wc -l <<<"$ids")" -eq 1 ] && win=$ids
}

# Keys reach the window: it has the focus or, with no window manager to give
# it back after a dialog, the focus has reverted to the root window and keys
# go to the window under the pointer.
root_window=
keys_reach_window() {
  focused "$win" && return
  [ -z "${wm:-}" ] || return 1
  : "${root_window:=$(($(xwininfo -root | awk '/Window id:/ { print $4 }')))}"
  focused "$root_window"
}

# The error box is up and has the focus: its id in box.
box=
error_box() {
  box=$(other_than_main '^Tavrena$') || return 1
  [ -n "$box" ] && focused "$box"
}
box_gone() {
  local others
  others=$(other_than_main '^Tavrena$') || return 1
  [ -z "$others" ]
}

# The program has ended, though not yet been waited for.
ended() { [ ! -e "/proc/$app_pid" ] || grep -q '^State:[[:space:]]*Z' "/proc/$app_pid/status"; }

# A private PulseAudio in WORK/pulse with a null sink named tavrena, as
# tests/support/soundserver.h starts it; extra -L modules may follow. Sets
# pulse_pid, exports PULSE_SERVER, and returns once the server takes clients.
# The test's own sound clients run through pulse_tool, which keeps their
# files in the server's folder.
sound_server_start() {
  local work=$1
  shift
  mkdir -m 700 "$work/pulse"
  HOME=$work/pulse XDG_RUNTIME_DIR=$work/pulse XDG_CONFIG_HOME=$work/pulse \
    pulseaudio -n --daemonize=no --system=false --exit-idle-time=-1 --use-pid-file=no \
    --log-target=stderr --log-level=info \
    -L "module-native-protocol-unix auth-anonymous=1 socket=$work/pulse/native" \
    -L "module-null-sink sink_name=tavrena rate=44100" "$@" >"$work/pulse.log" 2>&1 &
  pulse_pid=$!
  sound_server_work=$work
  await "the sound server" sound_server_ready
  export PULSE_SERVER=unix:$work/pulse/native
}
sound_server_ready() {
  kill -0 "$pulse_pid" 2>/dev/null || fail "pulseaudio ended at start"
  grep -q 'Daemon startup complete' "$sound_server_work/pulse.log"
}
pulse_tool() { HOME=$sound_server_work/pulse XDG_CONFIG_HOME=$sound_server_work/pulse "$@"; }
