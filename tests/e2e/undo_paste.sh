#!/usr/bin/env bash
# Undo, redo and paste in the real program under its own X server: a face is
# placed, dragged, turned with a held key and deleted; Ctrl+Z four times
# brings the canvas back, step by step, to the first picture alone, pixel for
# pixel, and Ctrl+Y goes forward again. A picture put on the clipboard by
# xclip is placed by Ctrl+V.
# Usage: undo_paste.sh <program folder> <build folder>
set -euo pipefail
program_dir="$1"

source "$(dirname "$0")/common.bash"
begin_e2e
fail() { echo "FAIL: $*" >&2; exit 1; }

one_face_program '#ff0000'

start_xvfb || fail "Xvfb did not start"
open_program
wait_face_tile '#FF0000' || fail "the face tiles were not shown"

# The canvas as shown, with nothing selected (no handle dots), in $work/$1.png.
shot() {
  click_box 390 5
  xdotool mousemove "$(sx 395)" "$(sy 395)"
  wait_canvas_still
  import -window root -crop "400x400+$((wx + 297))+$((wy + 112))" +repage "PNG24:$work/$1.png"
}
differing() { compare -metric AE "$work/$1.png" "$work/$2.png" null: 2>&1 || true; }
same_as() { local d; d="$(differing "$1" "$2")"; [ "$d" = 0 ] || fail "$3 ($d pixels differ from $2)"; }
# key_to <keys> <name>: presses the keys, which change the canvas, and takes
# the shot <name> once it shows the change.
key_to() {
  local before
  before="$(canvas_sum)"
  xdotool key --clearmodifiers "$1"
  wait_canvas_change "$before" || fail "$1 changed nothing on the canvas"
  shot "$2"
}

# Only the pictures: both captions cleared.
clear_caption 1
clear_caption 2
click_face                       # the notice
shot s0
click_face                       # the face, 72 x 72 at (20, 20)
wait_until 30 colour_is 50 50 '#FF0000' || fail "the face is not at (20, 20)"
shot s1
xdotool mousemove "$(sx 40)" "$(sy 40)" mousedown 1
for i in 1 2 3 4 5; do xdotool mousemove "$(sx $((40 + 30 * i)))" "$(sy $((40 + 40 * i)))"; sleep 0.05; done
xdotool mouseup 1
wait_until 30 colour_is 200 250 '#FF0000' || fail "the face did not follow the drag"
shot s2
[ "$(colour_at 50 50)" != "#FF0000" ] || fail "the face is still at its old place"
# Briefly: each 5 ms held turns it by 5 degrees. A hold that turned it not
# at all, or a whole turn round, changed nothing and made no step: again.
for _ in 1 2 3; do
  click_box 200 250
  xdotool keydown bracketright
  sleep 0.1  # held for this long
  xdotool keyup bracketright
  sleep 0.8  # and a pause: the held key's undo step ends after 0.5 s without keys
  shot s3
  [ "$(differing s2 s3)" != 0 ] && break
done
[ "$(differing s2 s3)" != 0 ] || fail "holding ] did not turn the face"
click_box 200 250
key_to Delete s4
same_as s4 s0 "Delete did not leave the first picture alone"

key_to ctrl+z u1; same_as u1 s3 "one Ctrl+Z does not bring the deleted face back as it was"
key_to ctrl+z u2; same_as u2 s2 "the second Ctrl+Z does not undo the turn"
key_to ctrl+z u3; same_as u3 s1 "the third Ctrl+Z does not undo the drag"
key_to ctrl+z u4; same_as u4 s0 "four Ctrl+Z do not leave the first picture alone"
key_to ctrl+y r1; same_as r1 s1 "Ctrl+Y does not place the face again"
key_to ctrl+y r2
key_to ctrl+y r3; same_as r3 s3 "Ctrl+Y does not redo the drag and the turn"
key_to ctrl+shift+z r4; same_as r4 s4 "Ctrl+Shift+Z does not redo the delete"

# A blue picture on the clipboard, given by xclip, placed by Ctrl+V at (20, 20).
convert -size 120x80 xc:'#0000ff' "PNG24:$work/blue.png"
xclip -selection clipboard -t image/png -i "$work/blue.png" 2>/dev/null
wait_until 30 clipboard_offers image/png || fail "xclip did not take the clipboard"
click_box 390 5
xdotool key --clearmodifiers ctrl+v
wait_until 30 colour_is 80 60 '#0000FF' || fail "Ctrl+V did not place the clipboard's picture: $(colour_at 80 60)"
echo "undo and paste end-to-end: ok"
