#!/usr/bin/env bash
# The face window in the real program under its own X server: "照片做脸"
# opens it; a portrait pasted with Ctrl+V gets a box around its face; a click
# picks the face, "墨线" makes it ink, "保存到脸库" writes it into a new
# category as a PNG with alpha (transparent corners, opaque centre, only
# black and white where opaque), and "放到画板" puts it on the canvas at
# (20, 20) as a face click does. The window remembers its style.
# Usage: face_window.sh <program folder> <build folder>
set -euo pipefail
program_dir="$1"
source_dir="$(cd "$(dirname "$0")/../.." && pwd)"

source "$(dirname "$0")/common.bash"
begin_e2e
fail() { echo "FAIL: $*" >&2; [ -f "$work/program.log" ] && cat "$work/program.log" >&2; exit 1; }

one_face_program '#00ff00'
start_xvfb || fail "Xvfb did not start"
open_program

# The face window's controls, at their places in the window (fx, fy).
face_window_id() {
  for _ in $(seq 100); do
    id="$(xdotool search --onlyvisible --name '^照片做脸$' 2>/dev/null | head -n1 || true)"
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}
click_at() { xdotool mousemove "$1" "$2" click 1; }
in_face_window() { click_at $((fx + $1)) $((fy + $2)); }
# Pixels of a colour in a part of the screen.
count_colour() {  # x y w h colour
  import -window root -crop "$3x$4+$1+$2" +repage png:- |
    convert png:- -fill black +opaque "$5" -fill white -opaque "$5" -format '%[fx:int(mean*w*h+0.5)]' info:
}
wait_until() {  # tenths of a second, command...
  local tries="$1"; shift
  for _ in $(seq "$tries"); do "$@" && return 0; sleep 0.1; done
  return 1
}

# The first click on a face tile places the notice picture, as every run's
# first asset click does; the face placed later is then a face like others.
click_face

# "照片做脸", under the face categories at (1000, 613), 92 x 25.
click_at $((wx + 1000 + 46)) $((wy + 613 + 12))
fw="$(face_window_id)" || fail "the face window did not open"
eval "$(xdotool getwindowgeometry --shell "$fw")"
fx=$X; fy=$Y

xclip -selection clipboard -t image/jpeg -i "$source_dir/tests/faces/photos/grace_hopper_512x512.jpg" 2>/dev/null
in_face_window 300 30          # the title band: the window takes the keys
xdotool windowfocus --sync "$fw" 2>/dev/null || true
xdotool key --clearmodifiers ctrl+v
# The picked face's box is drawn in #FFC800 over the photo (12, 64, 520 x 420).
has_box() { [ "$(count_colour $((fx + 12)) $((fy + 64)) 520 420 '#FFC800')" -gt 100 ]; }
wait_until 200 has_box || fail "no face box on the pasted portrait"

# The photo (512 x 512) is fitted into 520 x 420: 420 x 420 at (62, 64); its
# face lies about (275, 213) of the photo.
in_face_window $((62 + 275 * 420 / 512)) $((64 + 213 * 420 / 512))
in_face_window $((548 + 3 * 87 + 40)) $((348 + 13))     # "墨线"
in_face_window $((548 + 90)) $((556 + 14))              # the category box
xdotool key --clearmodifiers ctrl+a BackSpace
xdotool type --delay 20 "photos"
in_face_window $((746 + 71)) $((556 + 14))              # "保存到脸库"
saved="$work/Mugsmith/cache/face/photos/1.png"
wait_until 50 test -s "$saved" || fail "no face saved in the new category"
alpha_at() { convert "$saved" -format "%[fx:int(255*p{$1,$2}.a+0.5)]" info:; }
[ "$(alpha_at 0 0)" = 0 ] || fail "the face's corner is not transparent"
w=$(identify -format %w "$saved"); h=$(identify -format %h "$saved")
[ "$(alpha_at $((w / 2)) $((h / 2)))" = 255 ] || fail "the face's centre is not opaque"
# Opaque pixels are black or white only.
others=$(convert "$saved" txt:- | grep -o '#[0-9A-F]\{8\}' | grep 'FF$' | grep -vc -e '^#000000FF$' -e '^#FFFFFFFF$' || true)
[ "$others" = 0 ] || fail "the ink face has $others opaque pixels neither black nor white"

# The canvas before and after "放到画板"; the face window moved left of the
# canvas, so that it hides nothing of it.
canvas_shot() { import -window root -crop "400x400+$((wx + 297))+$((wy + 112))" +repage "PNG24:$work/$1.png"; }
xdotool windowmove "$fw" $((wx + 297 - 905)) "$fy"
moved() { eval "$(xdotool getwindowgeometry --shell "$fw")"; [ "$X" -lt "$((wx + 297 - 900))" ]; }
wait_until 50 moved || fail "the face window did not move aside"
fx=$X; fy=$Y
canvas_shot before
in_face_window $((548 + 170)) $((594 + 15))             # "放到画板"
placed() { canvas_shot after; [ "$(compare -metric AE "$work/before.png" "$work/after.png" null: 2>&1 || true)" -gt 2000 ]; }
wait_until 50 placed || fail "the face did not appear on the canvas"
# At 300 per-mille the face is about 100 x 115 at (20, 20): the change lies there.
for shot in before after; do convert "$work/$shot.png" -fill black -draw 'rectangle 15,15 140,150' "$work/$shot-rest.png"; done
outside=$(compare -metric AE "$work/before-rest.png" "$work/after-rest.png" null: 2>&1 || true)
[ "$outside" -lt 200 ] || fail "the canvas changed away from (20, 20): $outside pixels"

# Closing the window keeps its style in config.ini.
in_face_window 866 28
wait_until 50 grep -q '^style=ink' "$work/Mugsmith/config/config.ini" || fail "config.ini does not keep the ink style"
echo "face window end-to-end: ok"
