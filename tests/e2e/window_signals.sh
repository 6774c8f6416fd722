#!/usr/bin/env bash
# The window asked to end by SIGTERM, SIGINT or SIGHUP quits as Exit does,
# with status 0; ended by any of those or by SIGKILL, it leaves nothing on
# disk: its home, temporary and XDG folders are private to each run here and
# must stay empty.
#
#   window_signals.sh TAVRENA
set -euo pipefail

app=$(realpath "$1")
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

work=$(mktemp -d)
app_pid=
cleanup() {
  if [ -n "$app_pid" ]; then
    kill -KILL "$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

fail() {
  echo "FAIL: $*" >&2
  [ -s "$work/app.log" ] && tail -n 20 "$work/app.log" >&2
  exit 1
}

# In a sanitizer build, leaks inside the system's own libraries are theirs.
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$here/lsan.supp"
export QT_QPA_PLATFORM=offscreen
unset SESSION_MANAGER DBUS_SESSION_BUS_ADDRESS

folders=(home tmp config cache data runtime)
# The signals the program catches, as a mask of /proc's SigCgt: HUP, INT, TERM.
caught_mask=$(((1 << (1 - 1)) | (1 << (2 - 1)) | (1 << (15 - 1))))

# Starts the program in fresh private folders and returns once it catches
# the signals, so that a signal sent then meets its handler. Until the
# forked shell has become the program, its SigCgt is the shell's, with this
# script's traps, so the program is looked for first.
start() {
  local f
  for f in "${folders[@]}"; do
    rm -rf "${work:?}/$f"
    mkdir -m 700 "$work/$f"
  done
  (
    cd "$work/home"
    HOME=$work/home TMPDIR=$work/tmp XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache \
      XDG_DATA_HOME=$work/data XDG_RUNTIME_DIR=$work/runtime exec "$app"
  ) >"$work/app.log" 2>&1 &
  app_pid=$!
  local deadline=$((SECONDS + 20)) caught
  until [ "$(readlink "/proc/$app_pid/exe" 2>/dev/null)" = "$app" ] &&
    caught=$(awk '/^SigCgt:/ { print $2 }' "/proc/$app_pid/status" 2>/dev/null) &&
    [ -n "$caught" ] && (((16#$caught & caught_mask) == caught_mask)); do
    kill -0 "$app_pid" 2>/dev/null || fail "the program ended at start"
    ((SECONDS < deadline)) || fail "the program does not catch HUP, INT and TERM"
    sleep 0.05
  done
}

# Waits for the program to end, for at most 20 s, and sets $status.
ended() {
  local deadline=$((SECONDS + 20))
  while [ -d "/proc/$app_pid" ] && ! grep -q '^State:[[:space:]]*Z' "/proc/$app_pid/status" 2>/dev/null; do
    ((SECONDS < deadline)) || fail "the program did not end within 20 s of $1"
    sleep 0.05
  done
  status=0
  { wait "$app_pid"; } 2>/dev/null || status=$?
  app_pid=
}

nothing_left() {
  local f left
  for f in "${folders[@]}"; do
    left=$(find "$work/$f" -mindepth 1 2>/dev/null | head -n 5)
    [ -z "$left" ] || fail "after $1 the run left: $left"
  done
}

for signal in TERM INT HUP; do
  start
  kill -s "$signal" "$app_pid"
  ended "SIG$signal"
  [ "$status" -eq 0 ] || fail "SIG$signal: exit status $status, not 0 as Exit gives"
  nothing_left "SIG$signal"
done

start
kill -s KILL "$app_pid"
ended SIGKILL
[ "$status" -eq 137 ] || fail "SIGKILL: exit status $status, not 137"
nothing_left SIGKILL

echo "window signals: all passed in ${SECONDS}s"
