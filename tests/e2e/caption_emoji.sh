#!/usr/bin/env bash
# A caption with colour emoji and Chinese, pasted into the first caption's
# field of the real program: the canvas draws the emoji in colour and the
# Chinese as letters, and the picture "保存并复制" writes shows the same.
# Usage: caption_emoji.sh <program folder> <build folder>
set -euo pipefail
program_dir="$1"

source "$(dirname "$0")/common.bash"
begin_e2e
fail() { echo "FAIL: $*" >&2; [ -f "$work/program.log" ] && cat "$work/program.log" >&2; exit 1; }

offline_program

start_xvfb || fail "Xvfb did not start"
open_program

# Only the first caption: line 2's "清空文字" clears the second.
clear_caption 2
# The caption text reaches the field the way a user's would: pasted.
printf '😂😂中文字' | xclip -selection clipboard -i -quiet > /dev/null 2>&1 &
stub_pid=$!
wait_until 30 clipboard_offers UTF8_STRING || fail "xclip did not take the clipboard"
# The first caption's field lies at (74, 7) of CaptionBar, 336 x 25.
before="$(canvas_sum)"
xdotool mousemove $((wx + 288 + 74 + 168)) $((wy + 520 + 7 + 12)) click 1
xdotool key ctrl+a ctrl+v
xdotool mousemove $((wx + 150)) $((wy + 600))
wait_canvas_change "$before" || fail "pasting into the caption's field changed nothing"
wait_canvas_still
import -window root -crop "400x400+$((wx + 297))+$((wy + 112))" +repage "$work/screen.png"

xdotool mousemove $((wx + 288 + 256 + 36)) $((wy + 520 + 77 + 12)) click 1
wait_file "$gallery/1.jpg" || fail "no 1.jpg after 保存并复制"
wait_until 30 said "亲~ 已经保存好啦~" || fail "the save did not confirm"

# count <picture> <x> <y> <w> <h> <fx test>: pixels of the area that pass.
count() { convert "$1" -crop "$4x$5+$2+$3" +repage -fx "$6" -format '%[fx:round(mean*w*h)]' info:; }
colourful='max(r,max(g,b))-min(r,min(g,b))>0.3'
darkgrey='max(r,max(g,b))<0.35'
# The caption starts at (56, 32) of the canvas: two emoji, then the Chinese.
for picture in "$work/screen.png" "$gallery/1.jpg"; do
  name="$(basename "$picture")"
  n="$(count "$picture" 56 32 60 40 "$colourful")"
  [ "$n" -gt 100 ] || fail "$name: only $n colourful pixels where the emoji are"
  n="$(count "$picture" 116 32 90 40 "$colourful")"
  [ "$n" -lt 20 ] || fail "$name: $n colourful pixels where the black Chinese letters are"
  n="$(count "$picture" 116 32 90 40 "$darkgrey")"
  [ "$n" -gt 100 ] || fail "$name: no Chinese letters after the emoji ($n dark pixels)"
done
# The saved picture is the canvas as seen.
d="$({ compare -metric RMSE "$gallery/1.jpg" "$work/screen.png" null: 2>&1 || true; } | sed -n 's/.*(\([0-9.e-]*\)).*/\1/p')"
awk -v v="$d" 'BEGIN { exit !(v != "" && v < 0.06) }' || fail "1.jpg differs from the canvas on screen (RMSE $d)"
echo "caption emoji end-to-end: ok"
