#!/usr/bin/env bash
# Pictures of the user's own and the canvas's commands in the real program:
# - a picture pasted before the first asset click stays when that click
#   places the notice, the notice comes once, and a later body click places
#   the body;
# - a right press picks the picture under the pointer for the menu
#   ("删除", "左右镜像") while another one is selected;
# - a press on a canvas caption or on MainWindow's background takes the
#   keyboard from a caption field, so Delete acts on the canvas;
# - Ctrl+V of what is no picture says "不是图片";
# - a save into the gallery the face list shows lists the new picture.
# Usage: pasted_pictures.sh <program folder> <build folder>
set -euo pipefail
program_dir="$1"

source "$(dirname "$0")/common.bash"
begin_e2e
fail() { echo "FAIL: $*" >&2; [ -f "$work/program.log" ] && cat "$work/program.log" >&2; exit 1; }

offline_program
# A face red on its left half and yellow on its right; a green body.
mkdir -p "$work/Mugsmith/cache/face/faces" "$work/Mugsmith/cache/body/bodies/no face"
convert -size 120x240 xc:'#ff0000' -size 120x240 xc:'#ffff00' +append "PNG32:$work/Mugsmith/cache/face/faces/1.png"
convert -size 200x300 xc:'#00ff00' "PNG32:$work/Mugsmith/cache/body/bodies/no face/1.png"
convert -size 400x400 xc:'#0000ff' "PNG24:$work/blue.png"
printf 'no picture here\n' > "$work/notes.txt"

start_xvfb || fail "Xvfb did not start"
open_program

click_body() {
  local before
  before="$(canvas_sum)"
  xdotool mousemove $((wx + 82 + 57)) $((wy + 90 + 42)) click 1
  wait_canvas_change "$before" || fail "a click on the first body tile placed nothing"
}
# The canvas menu at box (x, y), then its item n (separators are skipped),
# which changes the canvas.
menu_item() {
  local before
  xdotool mousemove "$(sx "$1")" "$(sy "$2")" click 3
  wait_until 30 popup_open || fail "no menu on a right press at ($1, $2)"
  before="$(canvas_sum)"
  xdotool key --repeat "$3" --delay 50 Down
  xdotool key Return
  wait_canvas_change "$before" || fail "menu item $3 at ($1, $2) changed nothing"
  wait_canvas_still
}
# Waits for the message box (380 x 244) and for it to close itself.
message_shown() {
  local id
  id="$(window_of_size "$app_pid" 380x244 30)" || return 1
  for _ in $(seq 50); do
    xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null | grep -qx "$id" || return 0
    sleep 0.1
  done
}
dark_pixels() {
  import -window root -crop "$3x$4+$(sx "$1")+$(sy "$2")" +repage "$work/area.png"
  convert "$work/area.png" -fx 'max(r,max(g,b))<0.35' -format '%[fx:round(mean*w*h)]' info:
}
blue='#0000FF' green='#00FF00' red='#FF0000' yellow='#FFFF00'
caption_shows() { [ "$(dark_pixels 56 32 40 40)" -gt 20 ]; }

clear_caption 1
clear_caption 2

# Pasted before any asset click: 200 x 200 at (20, 20), selected; dragged
# so that it lies from (300, 300), past the notice's reach.
xclip -selection clipboard -t image/png -i "$work/blue.png" 2>/dev/null
wait_until 30 clipboard_offers image/png || fail "xclip did not take the clipboard"
xdotool key --clearmodifiers ctrl+v
wait_until 30 colour_is 100 100 "$blue" || fail "Ctrl+V placed no picture"
xdotool mousemove "$(sx 100)" "$(sy 100)" mousedown 1
for i in 1 2 3 4; do xdotool mousemove "$(sx $((100 + 70 * i)))" "$(sy $((100 + 70 * i)))"; sleep 0.05; done
xdotool mouseup 1
wait_until 30 colour_is 390 390 "$blue" || fail "the pasted picture was not dragged to (300, 300)"

# The first asset click: the notice, as a picture of its own.
click_face
[ "$(colour_at 390 390)" = "$blue" ] || fail "the pasted picture was swapped for the notice: $(colour_at 390 390)"
[ "$(colour_at 30 30)" != "#FFFFFF" ] || fail "the first face click placed no notice"
# Empty canvas, then a body: the body, not the notice again.
click_box 5 5
click_body
[ "$(colour_at 30 30)" = "$green" ] || fail "the body click placed no body: $(colour_at 30 30)"
[ "$(colour_at 390 390)" = "$blue" ] || fail "the pasted picture is gone after the body click"

# Right press on the body, unselected: "删除" (item 4) deletes it.
menu_item 60 100 3
[ "$(colour_at 30 30)" != "$green" ] || fail "删除 after a right press left the body under the pointer"
[ "$(colour_at 390 390)" = "$blue" ] || fail "删除 after a right press on the body took the pasted picture"
# A face (72 x 72 at 20, 20); the pasted picture selected; a right press
# on the face and "左右镜像" (item 8) mirror the face.
click_face
click_box 390 390
menu_item 40 60 7
[ "$(colour_at 30 60)" = "$yellow" ] && [ "$(colour_at 85 60)" = "$red" ] ||
  fail "左右镜像 after a right press did not mirror the face under the pointer: $(colour_at 30 60) $(colour_at 85 60)"

# Keys and a caption field. The first caption says "W"; its field (74, 7
# of CaptionBar) gets the keyboard with the cursor before the letter.
field_at_start() {
  xdotool mousemove $((wx + 288 + 74 + 168)) $((wy + 520 + 7 + 12)) click 1
  xdotool key Home
}
xdotool mousemove $((wx + 288 + 74 + 168)) $((wy + 520 + 7 + 12)) click 1
xdotool key ctrl+a
xdotool type W
wait_until 30 caption_shows || fail "the caption W does not show"
# A press on the caption on the canvas (on its letter, which is where a
# caption takes the mouse), with the face selected: Delete deletes the face,
# the caption keeps its letter.
click_box 30 80
field_at_start
click_box 64 45
xdotool key Delete
wait_until 30 colour_is_not 30 80 "$yellow" || fail "Delete after a press on the canvas caption left the selected face"
wait_canvas_still
caption_shows || fail "Delete after a press on the canvas caption deleted the caption's letter"
# A press on MainWindow's background: Delete, with nothing selected now,
# says so; the caption keeps its letter.
field_at_start
xdotool mousemove $((wx + 740)) $((wy + 85)) click 1
xdotool key Delete
message_shown || fail "Delete after a press on MainWindow's background showed no message"
caption_shows || fail "Delete after a press on MainWindow's background deleted the caption's letter"

# Ctrl+V of what is no picture: text, a file that is no picture, bytes
# said to be PNG that are not.
while IFS='|' read -r what type data; do
  printf '%s' "$data" | xclip -selection clipboard -t "$type" -i 2>/dev/null
  wait_until 30 clipboard_offers "$type" || fail "xclip did not take the clipboard for $what"
  xdotool key --clearmodifiers ctrl+v
  message_shown || fail "Ctrl+V of $what said nothing"
done <<ROWS
text|UTF8_STRING|hello
a file that is no picture|text/uri-list|file://$work/notes.txt
bytes said to be PNG|image/png|not a png
ROWS

# "个人图库" lists the gallery, empty; Ctrl+S saves into it: the new picture
# shows in the face list at once.
tiles() { import -window root -crop "200x100+$((wx + 791))+$((wy + 90))" +repage "$1"; }
# tiles_changed <picture>: whether the tiles differ from it in many pixels.
tiles_changed() {
  local d
  tiles "$work/now.png"
  d="$(compare -metric AE "$1" "$work/now.png" null: 2>&1 || true)"
  [ "${d%% *}" -gt 500 ] 2>/dev/null
}
tiles "$work/faces.png"
xdotool mousemove $((wx + 911 + 39)) $((wy + 62 + 12)) click 1
wait_until 30 tiles_changed "$work/faces.png" || fail "个人图库 did not list the gallery"
# tiles_still: whether the tiles show the same in two looks 0.1 s apart.
tiles_still() {
  tiles "$work/before.png"
  sleep 0.1
  ! tiles_changed "$work/before.png" && [ "$(compare -metric AE "$work/before.png" "$work/now.png" null: 2>&1 || true)" = 0 ]
}
wait_until 30 tiles_still || fail "the gallery's tiles did not settle"
xdotool key --clearmodifiers ctrl+s
wait_file "$gallery/1.jpg" || fail "Ctrl+S saved no picture"
wait_until 30 tiles_changed "$work/before.png" || fail "the face list showing the gallery did not list the picture saved into it"
echo "pasted pictures end-to-end: ok"
