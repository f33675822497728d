#!/usr/bin/env bash
# The real program under its own X server: two clicks on a face tile compose
# the canvas (the notice picture, then a blue face at 20,20); "保存并复制"
# writes it as cache/My picture/默认图库/1.jpg (400 x 400, like the canvas on
# screen, the face where it was) and
# another program reads the same picture from the clipboard while the
# program runs; with 200 and 100 in the size fields the next save is
# 2.jpg at 200 x 100, and so is the clipboard.
# Usage: save_and_copy.sh <program folder> <build folder>
set -euo pipefail
program_dir="$1"

source "$(dirname "$0")/common.bash"
begin_e2e
fail() { echo "FAIL: $*" >&2; [ -f "$work/program.log" ] && cat "$work/program.log" >&2; exit 1; }

# A copy of the program folder, so the user's pictures are never touched.
copy_program "$program_dir" --with-cache
rm -rf "$work/Mugsmith/cache/My picture" "$work/Mugsmith/cache/face"
mkdir -p "$work/Mugsmith/cache/My picture/默认图库" "$work/Mugsmith/cache/face/表情"
# One face, solid blue, in the first (and only) face category.
convert -size 200x200 xc:'#0000ff' "$work/Mugsmith/cache/face/表情/1.png"
# The site points at a closed port on this machine: nothing leaves it.
site_offline
gallery="$work/Mugsmith/cache/My picture/默认图库"

start_xvfb || fail "Xvfb did not start"
open_program
wait_face_tile '#0000FF' || fail "the face tiles were not shown"

# CaptionBar lies at (288, 520) of the window; its controls:
press_save() { xdotool mousemove $((wx + 288 + 256 + 36)) $((wy + 520 + 77 + 12)) click 1; }
type_into() {  # edit box left, text
  xdotool mousemove $((wx + 288 + $1 + 25)) $((wy + 520 + 80 + 10)) click 1
  xdotool key ctrl+a BackSpace
  [ -n "$2" ] && xdotool type --delay 20 "$2"
  true
}
size_of() { identify -format '%m %w %h' "$1" 2>/dev/null; }
saves_confirmed() { [ "$(grep -cxF "mugsmith.messages: 亲~ 已经保存好啦~" "$work/program.log")" -ge "$1" ]; }
clipboard_png() { xclip -selection clipboard -t image/png -o > "$1" 2>/dev/null; }

# The face list (791, 90) shows the category's first tile at its top left.
# The first click of a run places the notice picture, the second the face
# (300 per-mille: 60 x 60 at 20,20 of the canvas).
click_face
click_face
wait_until 30 colour_is 50 50 '#0000FF' || fail "the face is not at (20, 20)"
wait_canvas_still

# What the canvas pane shows on screen now.
import -window root -crop "400x400+$((wx + 297))+$((wy + 112))" +repage "$work/screen.png"

press_save
wait_file "$gallery/1.jpg" || fail "no 1.jpg in the gallery; it holds: $(ls -A "$gallery")"
# The file is renamed into place whole; the clipboard is set before the
# confirmation shows.
wait_until 30 said "亲~ 已经保存好啦~" || fail "the save did not confirm"
[ "$(size_of "$gallery/1.jpg")" = "JPEG 400 400" ] || fail "1.jpg is $(size_of "$gallery/1.jpg")"
clipboard_png "$work/clip1.png" || fail "the clipboard holds no image/png"
[ "$(size_of "$work/clip1.png")" = "PNG 400 400" ] || fail "the clipboard picture is $(size_of "$work/clip1.png")"

# The saved picture is the canvas as seen (JPEG's small losses aside), and
# the clipboard holds the saved picture.
rmse() { { compare -metric RMSE "$1" "$2" null: 2>&1 || true; } | sed -n 's/.*(\([0-9.e-]*\)).*/\1/p'; }
below() { awk -v v="$1" -v l="$2" 'BEGIN { exit !(v != "" && v < l) }'; }
d="$(rmse "$gallery/1.jpg" "$work/screen.png")"
below "$d" 0.06 || fail "1.jpg differs from the canvas on screen (RMSE $d)"
d="$(rmse "$gallery/1.jpg" "$work/clip1.png")"
below "$d" 0.01 || fail "the clipboard differs from 1.jpg (RMSE $d)"
# The blue face lies where it was placed.
pixel() { convert "$1" -format "%[fx:int(255*p{$2,$3}.r)] %[fx:int(255*p{$2,$3}.g)] %[fx:int(255*p{$2,$3}.b)]" info:; }
read -r r g b <<< "$(pixel "$gallery/1.jpg" 50 50)"
[ "$r" -lt 60 ] && [ "$g" -lt 60 ] && [ "$b" -gt 200 ] || fail "1.jpg at (50,50) is $r,$g,$b, not the blue face"
read -r r g b <<< "$(pixel "$gallery/1.jpg" 50 150)"
[ "$b" -lt 200 ] || [ "$r" -gt 100 ] || fail "1.jpg is blue at (50,150), below the face"

# A scaled save: 200 x 100, stretched.
type_into 123 200
type_into 198 100
press_save
wait_file "$gallery/2.jpg" || fail "no 2.jpg after the scaled save"
wait_until 30 saves_confirmed 2 || fail "the scaled save did not confirm"
[ "$(size_of "$gallery/2.jpg")" = "JPEG 200 100" ] || fail "2.jpg is $(size_of "$gallery/2.jpg")"
clipboard_png "$work/clip2.png" || fail "the clipboard holds no image/png after the scaled save"
[ "$(size_of "$work/clip2.png")" = "PNG 200 100" ] || fail "the clipboard picture is $(size_of "$work/clip2.png")"
convert "$gallery/1.jpg" -resize '200x100!' "$work/expected2.png"
d="$(rmse "$gallery/2.jpg" "$work/expected2.png")"
below "$d" 0.08 || fail "2.jpg is not the stretched canvas (RMSE $d)"

# A refused size saves nothing.
type_into 123 abc
press_save
wait_until 30 said "图片宽和高须为 1 到 8192 的整数（或留空），图片没有保存" || fail "the refused size was not explained"
[ ! -e "$gallery/3.jpg" ] || fail "a picture was saved with the width \"abc\""
[ "$(ls -A "$gallery" | grep -c '\.jpg$')" = 2 ] || fail "stray files in the gallery: $(ls -A "$gallery")"

echo "save and copy end-to-end: ok"
