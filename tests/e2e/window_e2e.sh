#!/usr/bin/env bash
# Drives the real window on a private Xvfb display with synthetic mouse and
# keyboard input, as a user would: layout and colours, typing, Convert, Save,
# Load, Clear, the error box, the hint line, dragging and Exit.
#
#   window_e2e.sh TAVRENA [--openbox]
#
# With --openbox a window manager runs, so the top bar drags through the
# window manager's move; without it the window moves itself. Exits 77
# (skipped) only when Xvfb is not installed.
set -euo pipefail

app=$(realpath "$1")
wm=${2:-}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
. "$root/tests/e2e/lib.sh"

skip_without Xvfb
tools=(xdotool import convert compare xprop xwininfo)
[ "$wm" = --openbox ] && tools+=(openbox)
require "${tools[@]}"

work=$(mktemp -d)
xvfb_pid= wm_pid= app_pid=
cleanup() {
  end_processes "$app_pid" "$wm_pid" "$xvfb_pid"
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

private_display_start "$work" || fail "no display"
xvfb_pid=$private_display_pid

if [ "$wm" = --openbox ]; then
  # Its log goes to a cache folder of its own, apart from the program's.
  XDG_CACHE_HOME="$work/openbox" openbox --sm-disable >"$work/openbox.log" 2>&1 &
  wm_pid=$!
  e2e_logs+=(openbox)
  wm_ready() {
    kill -0 "$wm_pid" 2>/dev/null || fail "openbox ended at start"
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'
  }
  await "openbox" wm_ready
  # The top bar hands the drag to the window manager only if it offers this.
  xprop -root _NET_SUPPORTED | grep -q _NET_WM_MOVERESIZE || fail "openbox does not offer _NET_WM_MOVERESIZE"
fi

files="$work/files"
mkdir "$files"
cd "$files"
"$app" >"$work/app.log" 2>&1 &
app_pid=$!

await "the main window" one_main_window

geometry() { eval "$(xdotool getwindowgeometry --shell "$win")"; }
at() { xdotool mousemove --window "$win" "$1" "$2"; }

# Hot spots, clicked at their centres.
clear_key=(126 261)
convert_key=(260 240)
save_key=(203 256)
exit_key=(318 251)
load_key=(43 260)

# --- Size, frame and position
geometry
[ "$WIDTH"x"$HEIGHT" = 347x438 ] || fail "window is ${WIDTH}x$HEIGHT, not 347x438"
if [ -n "$wm" ]; then
  extents() { xprop -id "$win" _NET_FRAME_EXTENTS | grep -q '= 0, 0, 0, 0$'; }
  await "frame extents 0, 0, 0, 0 (undecorated)" extents
else
  xprop -id "$win" _MOTIF_WM_HINTS | grep -Eq '= 0x[0-9a-f]*[2367abef], 0x[0-9a-f]+, 0x0,' \
    || fail "window does not ask for no decorations: $(xprop -id "$win" _MOTIF_WM_HINTS)"
  [ "$X,$Y" = "338,165" ] || fail "window at $X,$Y, not centred at 338,165"
fi

# The icon, in every size the program keeps for taskbars and switchers.
icon_sizes() { xprop -id "$win" _NET_WM_ICON 2>/dev/null | grep -o 'Icon ([0-9]* x [0-9]*)' | sort -u | tr '\n' ' '; }
full_icon() { [ "$(icon_sizes)" = "Icon (16 x 16) Icon (22 x 22) Icon (24 x 24) Icon (32 x 32) Icon (48 x 48) Icon (64 x 64) " ]; }
await "the window icon in six sizes" full_icon

# --- Looks: the whole window is bars, pictures and the two boxes.
shot() {
  geometry
  import -window root "$work/screen.png"
  convert "$work/screen.png" -crop "347x438+$X+$Y" +repage "$work/window.png"
}
# "r,g,b" of one pixel of the last shot.
pixel() {
  convert "$work/window.png" -format "%[fx:int(255*p{$1,$2}.r+.5)],%[fx:int(255*p{$1,$2}.g+.5)],%[fx:int(255*p{$1,$2}.b+.5)]" info:
}
# Whether a rectangle of the last shot is one colour, white.
all_white() {
  local stats
  stats=$(convert "$work/window.png" -crop "$1" +repage -format '%k %[fx:minima]' info:)
  [ "$stats" = "1 1" ]
}
# A region of the last shot against a region of a picture, with the box
# over the picture blanked out in both; every other pixel must be equal.
same_as_picture() {
  local region=$1 picture=$2 picture_region=$3 box=$4
  convert "$work/window.png" -crop "$region" +repage -fill black -draw "rectangle $box" "$work/a.png"
  convert "$picture" -crop "$picture_region" +repage -fill black -draw "rectangle $box" "$work/b.png"
  compare -metric AE "$work/a.png" "$work/b.png" null: 2>/dev/null
}
# The whole window is bars, pictures and the two boxes: white bars (their
# text aside), the boxes' colours in their margins, and both pictures pixel
# for pixel where the boxes do not cover them.
looks_right() {
  local row spot got name x y colour
  shot
  for row in 0 1 17 18 419 420 436 437; do
    all_white "347x1+0+$row" || { why="bar row $row is not all white"; return 1; }
  done
  all_white "1x19+0+0" && all_white "1x19+0+419" || { why="the bars' left edges are not white"; return 1; }
  for spot in "input box:30:127:184,213,188" "input box:30:206:184,213,188" \
    "output box:202:100:215,134,42" "output box:202:179:215,134,42"; do
    IFS=: read -r name x y colour <<<"$spot"
    got=$(pixel "$x" "$y")
    [ "$got" = "$colour" ] || { why="$name at $x,$y is $got, not $colour"; return 1; }
  done
  # The Nokia at 0,19, whole; the Siemens at 168,19 under the Nokia's last
  # three columns, so shown from its fourth column on.
  same_as_picture 171x400+0+19 "$root/resources/nokia.png" 171x400+0+0 "29,106 142,189" \
    || { why="the Nokia picture is not at 0,19"; return 1; }
  same_as_picture 176x400+171+19 "$root/resources/siemens.png" 176x400+3+0 "30,79 144,161" \
    || { why="the Siemens picture is not at 168,19"; return 1; }
}

await "the window's looks" looks_right

# --- What a command shows. A command is sent only once the one before has
# shown its effect: a click sent while a dialog is still closing is lost.
input_box=114x84+29+125
output_box=115x83+201+98
# Keeps the box at REGION of a new shot as NAME.
remember_box() { shot; convert "$work/window.png" -crop "$2" +repage "$work/$1.png"; }
# The window is whole again (no dialog over it) and the box at REGION has
# changed from what remember_box kept by more than a blinking text cursor
# (13 pixels) does.
box_changed() {
  local name=$1 region=$2 differ
  looks_right || return 1
  convert "$work/window.png" -crop "$region" +repage "$work/$name-now.png"
  differ=$(compare -metric AE "$work/$name.png" "$work/$name-now.png" null: 2>&1 || true)
  ((${differ%% *} > 40)) || { why="the $name box changed in only $differ pixels"; return 1; }
}
# Clicks Convert and waits for the output box to show the result.
convert_shown() {
  remember_box output "$output_box"
  click "${convert_key[@]}"
  await "the converted text in the output box" box_changed output "$output_box"
}

# --- Save dialogs and files
expect_file() {
  local file=$1 expected=$2
  printf '%s' "$expected" >"$work/expected"
  same() { [ -f "$file" ] && cmp -s "$file" "$work/expected"; }
  if ! (await "$file" same) 2>/dev/null; then
    echo "expected:" >&2; od -c "$work/expected" >&2
    echo "got:" >&2; [ -f "$file" ] && od -c "$file" >&2
    fail "$file does not hold the expected text"
  fi
}
# Clicks a key that opens a file dialog titled $title, types the full path
# over whatever the name field holds, and accepts it.
through_dialog() {
  local key_x=$1 key_y=$2 title=$3 path=$4 dialog=
  click "$key_x" "$key_y"
  dialog_up() { dialog=$(visible_named "^$title") && [ -n "$dialog" ] && focused "$dialog"; }
  await "the $title dialog" dialog_up
  xdotool key ctrl+a
  xdotool type --delay 5 "$path"
  xdotool key Return
  dialog_gone() {
    local up
    up=$(visible_named "^$title") || return 1
    [ -z "$up" ]
  }
  await "the $title dialog to close" dialog_gone
}

# --- Type, convert, save: the first keystroke clears the instruction text.
await "keyboard focus in the window" keys_reach_window
xdotool type --delay 5 '8#c2 4- 16.e1'
convert_shown
through_dialog "${save_key[@]}" "Save As" "$files/typed.txt"
expect_file "$files/typed.txt" $'Cis3(1/8)1\r\np  (1/4)2\r\nE 2(1/16)3\r\n'
await "the window's looks after the dialog" looks_right

# --- Load a file with LF line breaks, convert, save.
printf '8a1 8b1\n16#f2 2-\n32.d3\n' >"$files/lf-melody.txt"
remember_box input "$input_box"
through_dialog "${load_key[@]}" "Open" "$files/lf-melody.txt"
await "the loaded text in the input box" box_changed input "$input_box"
convert_shown
through_dialog "${save_key[@]}" "Save As" "$files/loaded.txt"
expect_file "$files/loaded.txt" $'A 2(1/8)1\r\nB 2(1/8)2\r\nFis3(1/16)3\r\np  (1/2)4\r\nD 4(1/16)5\r\n'
await "the window's looks after the dialog" looks_right

# --- Clear, a note without its octave: the error box, then the partial output.
click "${clear_key[@]}"
await "keyboard focus back in the window" keys_reach_window
xdotool type --delay 5 '8c2 4d'
click "${convert_key[@]}"
await "the error box" error_box
xdotool key Return
await "the error box to close" box_gone
through_dialog "${save_key[@]}" "Save As" "$files/partial.txt"
expect_file "$files/partial.txt" $'C 3(1/8)1\r\n4 '

# --- Hint line: a picture blanks the top bar, each hot spot shows its own hint.
top_bar() { convert "$work/window.png" -crop 347x19+0+0 +repage "$work/$1.png"; }
top_bar_blank() { shot; all_white 347x19+0+0; }
top_bar_shows_hint() { shot; ! all_white 347x19+0+0 && top_bar hint; }
top_bar_changes() { shot; top_bar now; ! compare -metric AE "$work/hint.png" "$work/now.png" null: 2>/dev/null; }
at 85 350
await "the top bar to blank over a picture" top_bar_blank
at "${clear_key[@]}"
await "the top bar to show the Clear Screen hint" top_bar_shows_hint
at "${convert_key[@]}"
await "the top bar to change to the Convert hint" top_bar_changes
at 85 350
await "the top bar to blank again" top_bar_blank

# --- Drag by the top bar. The press goes in once the program has caught up
# with the pointer (the bar shows its hint) and has a moment to take it:
# with a window manager the move starts from wherever the pointer is by then.
# The pointer is nudged until the window catches up, since the window
# manager may take the drag over after the first motions.
geometry
x0=$X y0=$Y
at 60 9
top_bar_not_blank() { shot; ! all_white 347x19+0+0; }
await "the top bar's hint under the pointer" top_bar_not_blank
xdotool mousedown 1
sleep 0.3
for _ in 1 2 3 4 5 6 7 8; do
  xdotool mousemove_relative 5 4
done
moved() {
  xdotool mousemove_relative 1 0 mousemove_relative -- -1 0
  geometry
  [ "$X,$Y" = "$((x0 + 40)),$((y0 + 32))" ]
}
if ! (await "" moved) 2>/dev/null; then
  geometry
  fail "the window is at $X,$Y, not moved by the drag by 40,32 from $x0,$y0"
fi
xdotool mouseup 1
geometry
[ "$X,$Y" = "$((x0 + 40)),$((y0 + 32))" ] || fail "window at $X,$Y after the drag, not $((x0 + 40)),$((y0 + 32))"

# --- Exit: the Siemens's red key ends the program with status 0.
click "${exit_key[@]}"
await "the program to end" ended
status=0
wait "$app_pid" || status=$?
app_pid=
[ "$status" -eq 0 ] || { cat "$work/app.log" >&2; fail "exit status $status, not 0"; }
# Nothing of the run is kept, the file dialogs' history included: the
# program's private home, temporary and XDG folders are as they were.
kept=$(find "$HOME" "$TMPDIR" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR" -mindepth 1 2>/dev/null || true)
[ -z "$kept" ] || fail "the run left behind: $kept"

echo "window end to end${wm:+ ($wm)}: all passed in ${SECONDS}s"
