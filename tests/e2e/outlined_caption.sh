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

# Pixels of the saved picture in a rectangle that are light (text) or dark.
light() { convert "$1" -crop "$2" +repage -colorspace Gray -threshold 75% -format '%[fx:int(mean*w*h)]' info:; }
dark() { convert "$1" -crop "$2" +repage -colorspace Gray -threshold 25% -negate -format '%[fx:int(mean*w*h)]' info:; }
# Only the first caption (canvas 56, 32, 304 x 104): the second is cleared.
clear_caption 2
# A black picture, 400 x 400, shown at 200 x 200 from (20, 20).
convert -size 400x400 xc:'#000000' "PNG24:$work/black.png"
xclip -selection clipboard -t image/png -i "$work/black.png" 2>/dev/null
wait_until 30 clipboard_offers image/png || fail "xclip did not take the clipboard"
click_box 390 390
xdotool key --clearmodifiers ctrl+v
# Below the caption, inside the pasted picture.
wait_until 30 colour_is 120 180 '#000000' || fail "Ctrl+V did not place the black picture: $(colour_at 120 180)"
click_box 390 390
# The caption's menu; its first item is "白字黑边".
xdotool mousemove "$(sx 300)" "$(sy 45)" click 3
wait_until 30 popup_open || fail "no menu on a right press on the caption"
before="$(canvas_sum)"
xdotool mousemove_relative 30 12 click 1
wait_canvas_change "$before" || fail "choosing 白字黑边 changed nothing on the canvas"
click_box 390 390
xdotool key --clearmodifiers ctrl+s
wait_file "$gallery/1.jpg" || fail "Ctrl+S saved no picture"
wait_until 30 said "亲~ 已经保存好啦~" || fail "the save did not confirm"

# Canvas pixel (x, y) is picture pixel (x, y).
picture_only="190x60+25+150"  # inside the picture, below the caption
on_black="150x95+60+35"
on_white="130x95+226+35"
n="$(dark "$gallery/1.jpg" "$picture_only")"
[ "$n" -gt 10800 ] || fail "the pasted picture is not in the saved one ($n of 11400 pixels dark)"
# White letters: they show on the black picture ...
n="$(light "$gallery/1.jpg" "$on_black")"
[ "$n" -gt 100 ] || fail "the caption is not readable on the black picture ($n light pixels)"
# ... and on the white canvas only their black edge shows.
n="$(dark "$gallery/1.jpg" "$on_white")"
[ "$n" -gt 100 ] || fail "no black edge around the white letters on the white canvas ($n dark pixels)"
echo "outlined caption end-to-end: ok"
