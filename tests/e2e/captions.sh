#!/usr/bin/env bash
# The captions of the real program under its own X server: the first caption
# is dragged 200 px down with the mouse, then narrowed by its bottom-right
# handle; the screen and the picture "保存并复制" writes show it at its new
# place and width, and nothing where it was.
# Usage: captions.sh <program folder> <build folder>
set -euo pipefail
program_dir="$1"

source "$(dirname "$0")/common.bash"
begin_e2e
fail() { echo "FAIL: $*" >&2; [ -f "$work/program.log" ] && cat "$work/program.log" >&2; exit 1; }

offline_program

start_xvfb || fail "Xvfb did not start"
open_program

# Overlay pixel (x, y) on the screen: the caption pane lies at (297, 112) of
# the window, over the canvas, and the saved picture has the same pixels.
sx() { echo $((wx + 297 + $1)); }
sy() { echo $((wy + 112 + $1)); }
# dark <picture> <x> <y> <w> <h>: whether the area holds a pixel of text
# (black captions; the hover tint and the white canvas are far lighter).
dark() { [ "$(convert "$1" -crop "$4x$5+$2+$3" +repage -colorspace Gray -format '%[fx:minima<0.3]' info:)" = 1 ]; }
shot() { import -window root -crop "400x400+$(sx 0)+$(sy 0)" +repage "$work/$1.png"; echo "$work/$1.png"; }
rest_pointer() { xdotool mousemove $((wx + 150)) $((wy + 600)); wait_canvas_still; }
drag() {  # from x y to x y, in steps, with the left button held
  local x0="$1" y0="$2" x1="$3" y1="$4" i
  xdotool mousemove "$(sx "$x0")" "$(sy "$y0")" mousedown 1
  for i in 1 2 3 4 5 6 7 8; do
    xdotool mousemove "$(sx $((x0 + (x1 - x0) * i / 8)))" "$(sy $((y0 + (y1 - y0) * i / 8)))"
    sleep 0.05
  done
  xdotool mouseup 1
}

# Only the first caption: line 2's "清空文字" (709, 562) clears the second.
clear_caption 2
rest_pointer
s="$(shot start)"
dark "$s" 56 32 304 104 || fail "the first caption's design text is not on the canvas"
dark "$s" 40 150 360 240 && fail "the second caption was not cleared"

# Caption 1 (56, 32, 304 x 104) dragged by its text 200 px down, under the
# box of the emptied second caption (40, 149, 312 x 227), which lies above it
# but takes no mouse while it shows nothing.
before="$(canvas_sum)"
drag 150 60 150 260
wait_canvas_change "$before" || fail "dragging the caption changed nothing"
rest_pointer
s="$(shot moved)"
dark "$s" 56 232 304 104 || fail "the caption is not at its new place"
dark "$s" 40 0 360 140 && fail "the caption is still at its old place"

# Its bottom-right handle (8 x 8 at the caption's bottom-right corner, shown
# since the caption was pressed) dragged 150 px left: the caption is 154 px
# wide, its text wraps inside that width and the left and top stay put.
before="$(canvas_sum)"
drag 364 340 214 340
wait_canvas_change "$before" || fail "dragging the caption's handle changed nothing"
rest_pointer
s="$(shot narrowed)"
dark "$s" 56 232 150 104 || fail "the narrowed caption lost its text"
dark "$s" 222 200 178 200 && fail "the caption's text still reaches past its new width"
dark "$s" 0 0 400 200 && fail "the caption moved up while it was narrowed"

# The saved picture shows the caption where the screen shows it.
xdotool mousemove $((wx + 288 + 256 + 36)) $((wy + 520 + 77 + 12)) click 1
wait_file "$gallery/1.jpg" || fail "no 1.jpg in the gallery; it holds: $(ls -A "$gallery")"
wait_until 30 said "亲~ 已经保存好啦~" || fail "the save did not confirm"
dark "$gallery/1.jpg" 56 232 150 104 || fail "1.jpg lacks the caption at its new place"
dark "$gallery/1.jpg" 222 200 178 200 && fail "1.jpg shows text past the caption's width"
dark "$gallery/1.jpg" 0 0 400 200 && fail "1.jpg shows text where the caption was"
echo "captions end-to-end: ok"
