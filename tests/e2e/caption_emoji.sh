#!/usr/bin/env bash
# Captions with colour emoji and Chinese, pasted into the caption fields of
# the real program: the canvas draws the emoji in colour and the Chinese as
# letters, and the picture "保存并复制" writes shows the same, with no
# outline, with an outline on the emoji's caption ("白字黑边"), and with an
# outline on the other caption (a new emoji typed into the second caption
# after the first got its outline).
# Usage: caption_emoji.sh <program folder> <build folder>
set -euo pipefail
program_dir="$1"

source "$(dirname "$0")/common.bash"
begin_e2e
fail() { echo "FAIL: $*" >&2; [ -f "$work/program.log" ] && cat "$work/program.log" >&2; exit 1; }

offline_program

start_xvfb || fail "Xvfb did not start"
open_program

# paste_caption <field 1 or 2> <text>: the text reaches the field the way a
# user's would, pasted (xclip serves it until another program copies).
# The fields lie at (74, 7) and (74, 41) of
# CaptionBar, 336 x 25.
paste_caption() {
  printf '%s' "$2" | xclip -selection clipboard -i -quiet > /dev/null 2>&1 &
  stub_pid=$!
  wait_until 30 clipboard_offers UTF8_STRING || fail "xclip did not take the clipboard"
  local before
  before="$(canvas_sum)"
  xdotool mousemove $((wx + 288 + 74 + 168)) $((wy + 520 + 7 + 34 * ($1 - 1) + 12)) click 1
  xdotool key ctrl+a ctrl+v
  xdotool mousemove $((wx + 150)) $((wy + 600))
  wait_canvas_change "$before" || fail "pasting into caption $1's field changed nothing"
  wait_canvas_still
}
# shoot <n>: the canvas on the screen as screen<n>.png, then 保存并复制,
# which writes <n>.jpg.
shoot() {
  import -window root -crop "400x400+$((wx + 297))+$((wy + 112))" +repage "$work/screen$1.png"
  xdotool mousemove $((wx + 288 + 256 + 36)) $((wy + 520 + 77 + 12)) click 1
  wait_file "$gallery/$1.jpg" || fail "no $1.jpg after 保存并复制"
  xdotool mousemove $((wx + 150)) $((wy + 600))
}

# count <picture> <x> <y> <w> <h> <fx test>: pixels of the area that pass.
count() { convert "$1" -crop "$4x$5+$2+$3" +repage -fx "$6" -format '%[fx:round(mean*w*h)]' info:; }
colourful='max(r,max(g,b))-min(r,min(g,b))>0.3'
darkgrey='max(r,max(g,b))<0.35'
# check <n> <what>: in screen<n>.png and <n>.jpg the first caption (from
# 56, 32) shows its two emoji in colour, then dark Chinese letters (black,
# or a black edge round white ones); from the third state on, the second
# caption (from 40, 149) shows its emoji in colour too.
check() {
  local picture name n
  for picture in "$work/screen$1.png" "$gallery/$1.jpg"; do
    name="$2, $(basename "$picture")"
    n="$(count "$picture" 56 32 60 40 "$colourful")"
    [ "$n" -gt 100 ] || fail "$name: only $n colourful pixels where the first caption's emoji are"
    n="$(count "$picture" 116 32 90 40 "$colourful")"
    [ "$n" -lt 20 ] || fail "$name: $n colourful pixels where the first caption's Chinese letters are"
    n="$(count "$picture" 116 32 90 40 "$darkgrey")"
    [ "$n" -gt 100 ] || fail "$name: no Chinese letters after the emoji ($n dark pixels)"
    if [ "$1" -ge 3 ]; then
      n="$(count "$picture" 40 149 60 40 "$colourful")"
      [ "$n" -gt 100 ] || fail "$name: only $n colourful pixels where the second caption's emoji are"
    fi
  done
  # The saved picture is the canvas as seen.
  local d
  d="$({ compare -metric RMSE "$gallery/$1.jpg" "$work/screen$1.png" null: 2>&1 || true; } | sed -n 's/.*(\([0-9.e-]*\)).*/\1/p')"
  awk -v v="$d" 'BEGIN { exit !(v != "" && v < 0.06) }' || fail "$2: $1.jpg differs from the canvas on screen (RMSE $d)"
}

# Only the first caption at first: line 2's "清空文字" clears the second.
clear_caption 2
paste_caption 1 '😂😂中文字'
shoot 1
check 1 "no outline"

# The first caption's menu; its first item is "白字黑边".
before="$(canvas_sum)"
xdotool mousemove "$(sx 300)" "$(sy 45)" click 3
wait_until 30 popup_open || fail "no menu on a right press on the caption"
xdotool mousemove_relative 30 12 click 1
wait_canvas_change "$before" || fail "白字黑边 changed nothing"
wait_canvas_still
shoot 2
check 2 "outline on the emoji's caption"

# Emoji not drawn before in this run, in the caption without an outline.
paste_caption 2 '🎉🙏收到'
shoot 3
check 3 "outline on the other caption"
echo "caption emoji end-to-end: ok"
