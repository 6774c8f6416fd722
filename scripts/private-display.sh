# Sourced by the end-to-end test, the screenshot script and the start-up
# benchmark: a private Xvfb display, and surroundings of the caller's own for
# the programs started on it (no desktop session, no settings of the user's,
# the X11 platform, home and temporary folders inside WORK).
#
#   private_display_start WORK    # sets DISPLAY and private_display_pid
#   end_processes PID...          # at exit: the display and what ran on it
#
# WORK is the caller's temporary folder; the caller ends the display by its
# id when done. Fails, saying why on standard error, when Xvfb does not start
# within 20 s.

# Ends each process by its id and waits for it; empty ids are skipped, so a
# caller can pass the ids of processes it may not have started yet.
end_processes() {
  local pid
  for pid in "$@"; do
    [ -n "$pid" ] || continue
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
}

private_display_start() {
  local work=$1
  # Without -noreset the server resets whenever its last client leaves, the
  # readiness probe below included, and refuses whoever comes next meanwhile.
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
  private_display_pid=$!
  local deadline=$((SECONDS + 20))
  # Xvfb writes the display's number once it accepts clients.
  until [ -s "$work/display" ]; do
    if ! kill -0 "$private_display_pid" 2>/dev/null || ((SECONDS >= deadline)); then
      echo "Xvfb did not start: $(cat "$work/xvfb.log")" >&2
      return 1
    fi
    sleep 0.05
  done
  export DISPLAY=":$(head -n 1 "$work/display")"
  # Wait until a client gets in, so that what the caller starts next finds
  # the display.
  until ! command -v xdpyinfo >/dev/null || xdpyinfo >/dev/null 2>&1; do
    if ! kill -0 "$private_display_pid" 2>/dev/null || ((SECONDS >= deadline)); then
      echo "Xvfb took no client on $DISPLAY: $(cat "$work/xvfb.log")" >&2
      return 1
    fi
    sleep 0.05
  done
  unset WAYLAND_DISPLAY SESSION_MANAGER DBUS_SESSION_BUS_ADDRESS
  export QT_QPA_PLATFORM=xcb
  export XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" XDG_DATA_HOME="$work/data"
  export XDG_RUNTIME_DIR="$work/runtime" HOME="$work/home" TMPDIR="$work/tmp"
  mkdir -m 700 "$XDG_RUNTIME_DIR" "$HOME" "$TMPDIR"
}
