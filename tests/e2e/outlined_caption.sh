#!/usr/bin/env bash
# An outlined caption in the real program under its own X server: a black
# picture pasted by Ctrl+V lies under the left part of the first caption; a
# right press on the caption and "白字黑边" make its letters white with a
# black edge; Ctrl+S saves. In the saved JPEG the letters show white over the
# black picture and their black edge shows over the white canvas beside it.
# Usage: outlined_caption.sh <program folder> <build folder>
set -euo pipefail
program_dir="$1"

source "$(dirname "$0")/common.bash"
begin_e2e
fail() { echo "FAIL: $*" >&2; [ -f "$work/program.log" ] && cat "$work/program.log" >&2; exit 1; }

one_face_program '#ff0000'

start_xvfb || fail "Xvfb did not start"
open_program
sleep 1

wait_for() { for _ in $(seq 100); do [ -s "$1" ] && return 0; sleep 0.1; done; return 1; }
# Pixels of the saved picture in a rectangle that are light (text) or dark.
light() { convert "$1" -crop "$2" +repage -colorspace Gray -threshold 75% -format '%[fx:int(mean*w*h)]' info:; }
dark() { convert "$1" -crop "$2" +repage -colorspace Gray -threshold 25% -negate -format '%[fx:int(mean*w*h)]' info:; }

# Only the first caption (canvas 56, 32, 304 x 104): the second is cleared.
clear_caption 2
# A black picture, 400 x 400, shown at 200 x 200 from (20, 20).
convert -size 400x400 xc:'#000000' "PNG24:$work/black.png"
xclip -selection clipboard -t image/png -i "$work/black.png" 2>/dev/null
sleep 0.3
xdotool mousemove "$(sx 390)" "$(sy 390)" click 1
sleep 0.3
xdotool key --clearmodifiers ctrl+v
sleep 0.5
xdotool mousemove "$(sx 390)" "$(sy 390)" click 1
sleep 0.3
# The caption's menu; its first item is "白字黑边".
xdotool mousemove "$(sx 300)" "$(sy 45)" click 3
sleep 0.5
xdotool mousemove_relative 30 12 click 1
sleep 0.5
xdotool mousemove "$(sx 390)" "$(sy 390)" click 1
sleep 0.3
xdotool key --clearmodifiers ctrl+s
wait_for "$gallery/1.jpg" || fail "Ctrl+S saved no picture"
sleep 0.3

# Canvas pixel (x, y) is picture pixel (x, y).
on_black="150x95+60+35"
on_white="130x95+226+35"
n="$(light "$gallery/1.jpg" "$on_black")"
[ "$n" -gt 100 ] || fail "the caption is not readable on the black picture ($n light pixels)"
n="$(dark "$gallery/1.jpg" "$on_white")"
[ "$n" -gt 100 ] || fail "no black edge around the white letters on the white canvas ($n dark pixels)"
echo "outlined caption end-to-end: ok"
