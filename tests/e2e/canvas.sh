#!/usr/bin/env bash
# The canvas of the real program under its own X server: the first face
# click places the notice, the next one the face; the face is dragged with
# the mouse and nudged by holding the right arrow key.
# Usage: canvas.sh <program folder> <build folder>
set -euo pipefail
program_dir="$1"

source "$(dirname "$0")/common.bash"
begin_e2e
fail() { echo "FAIL: $*" >&2; exit 1; }

# A program folder of its own with one face category of two red faces.
copy_program "$program_dir"
mkdir -p "$work/Mugsmith/cache/face/red" "$work/Mugsmith/cache/My picture"
convert -size 240x240 xc:'#ff0000' "PNG32:$work/Mugsmith/cache/face/red/1.png"
cp "$work/Mugsmith/cache/face/red/1.png" "$work/Mugsmith/cache/face/red/2.png"
site_offline

start_xvfb || fail "Xvfb did not start"
open_program

wait_face_tile '#FF0000' || fail "the face tiles were not shown"

# Clear both captions ("清空文字" at (709, 530) and (709, 562)) so only the box
# shows; the pointer then rests off the captions, whose hover tints them.
clear_caption 1
clear_caption 2
[ "$(colour_at 200 200)" = "#FFFFFF" ] || fail "the canvas is not empty at start"
click_face
[ "$(colour_at 30 30)" != "#FFFFFF" ] || fail "the first face click placed no notice"
[ "$(colour_at 385 385)" = "#FFFFFF" ] || fail "the notice is larger than 360 x 360"
click_face
wait_until 30 colour_is 50 50 '#FF0000' || fail "the face is not at (20, 20): $(colour_at 50 50)"

# Drag the face (72 x 72 at 20, 20) by 150, 200.
xdotool mousemove "$(sx 40)" "$(sy 40)" mousedown 1
for i in 1 2 3 4 5; do xdotool mousemove "$(sx $((40 + 30 * i)))" "$(sy $((40 + 40 * i)))"; sleep 0.05; done
xdotool mouseup 1
xdotool mousemove "$(sx 390)" "$(sy 5)"
wait_until 30 colour_is 200 250 '#FF0000' || fail "the face did not follow the drag"
[ "$(colour_at 50 50)" != "#FF0000" ] || fail "the face is still at its old place"

# Selected by the drag; holding the right arrow nudges it to the right.
xdotool keydown Right
sleep 0.3  # held for this long
xdotool keyup Right
wait_until 30 colour_is 250 250 '#FF0000' || fail "holding the right arrow did not move the face"
wait_canvas_still
[ "$(colour_at 175 250)" != "#FF0000" ] || fail "the face did not leave its place with the arrow key"

# A press on an empty part of the canvas unbinds the keys.
click_box 390 5
left_edge=$(for x in $(seq 170 5 395); do [ "$(colour_at "$x" 250)" = "#FF0000" ] && { echo "$x"; break; }; done)
xdotool keydown Right
sleep 0.3  # held for this long
xdotool keyup Right
wait_canvas_still
[ "$(colour_at "$left_edge" 250)" = "#FF0000" ] || fail "the face moved with nothing selected"
echo "canvas end-to-end: ok"
