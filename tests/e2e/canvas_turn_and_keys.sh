#!/usr/bin/env bash
# Turning and keys on the canvas of the real program under its own X server:
# dragging the rotation handle (dot 2) turns a face toward the pointer's
# direction from the face's centre, also after the face was moved and
# zoomed; arrows and brackets typed into a caption leave the face alone; and
# Page Down / Page Up with the layer list focused change the face's layer.
# Usage: canvas_turn_and_keys.sh <program folder> <build folder>
set -euo pipefail
program_dir="$1"

source "$(dirname "$0")/common.bash"
begin_e2e
fail() { echo "FAIL: $*" >&2; exit 1; }

# One face category: a red face with a green top quarter, so its turn shows.
copy_program "$program_dir"
mkdir -p "$work/Mugsmith/cache/face/red" "$work/Mugsmith/cache/My picture"
convert -size 240x240 xc:'#ff0000' -fill '#00ff00' -draw 'rectangle 0,0 239,59' \
  "PNG32:$work/Mugsmith/cache/face/red/1.png"
site_offline

start_xvfb || fail "Xvfb did not start"
open_program
wait_face_tile '#FF0000' || fail "the face tiles were not shown"

# Box pixel (x, y) on the screen: the box lies at (-1, -1) of the canvas
# pane, which is at (297, 112) of the window.
sx() { echo $((wx + 296 + $1)); }
sy() { echo $((wy + 111 + $1)); }
rest_pointer() { xdotool mousemove $((wx + 150)) $((wy + 600)); wait_canvas_still; }
# face: "cx cy angle top count" of the face on the screen: the centre of its
# red and green pixels, the direction of its green part from there (degrees
# clockwise from straight up), the top row of its pixels and their number.
face() {
  import -window root -crop "400x400+$(sx 0)+$(sy 0)" +repage -depth 8 txt:- | awk -F'[,:() ]+' '
    NR > 1 {
      x = $1; y = $2; r = $3; g = $4; b = $5
      red = r > 200 && g < 80 && b < 80; green = g > 200 && r < 80 && b < 80
      if (!red && !green) next
      n++; sx += x; sy += y; if (top == "" || y < top) top = y
      if (green) { gn++; gx += x; gy += y }
    }
    END {
      if (n == 0 || gn == 0) { print "0 0 0 0 0"; exit }
      cx = sx / n; cy = sy / n
      a = atan2(gx / gn - cx, cy - gy / gn) * 180 / 3.14159265
      printf "%d %d %d %d %d\n", cx + 0.5, cy + 0.5, (a < 0 ? a - 0.5 : a + 0.5), top, n
    }'
}
# close_to "<x> <y>" "<x> <y>": whether two centres lie within a pixel (the
# centre of a turned picture's pixels wobbles by that much).
close_to() { awk -v p="$1" -v q="$2" 'BEGIN { split(p, a, " "); split(q, b, " "); dx = a[1] - b[1]; dy = a[2] - b[2]; exit !(dx * dx <= 1 && dy * dy <= 1) }'; }
# near <a> <b> <tolerance>: whether two angles (degrees) differ by at most it.
near() { awk -v a="$1" -v b="$2" -v t="$3" 'BEGIN { d = (a - b) % 360; if (d > 180) d -= 360; if (d < -180) d += 360; exit !(d <= t && d >= -t) }'; }
# turn_by_handle <from degrees> <to degrees>: presses dot 2 of the face and
# drags along an arc around the face's centre from one direction to the
# other; the face should end turned to the last direction. Dot 2 (25 x 25)
# lies 35 px above the face's top, its left edge on the face's middle.
turn_by_handle() {
  local cx cy a top n
  read -r cx cy a top n < <(face)
  local dot_x=$((cx + 12)) dot_y=$((top - 35 + 12))
  local r=$((cy - dot_y)) i x y
  xdotool mousemove "$(sx "$dot_x")" "$(sy "$dot_y")" mousedown 1
  for i in $(seq 0 10); do
    read -r x y < <(awk -v cx="$cx" -v cy="$cy" -v r="$r" -v a0="$1" -v a1="$2" -v i="$i" 'BEGIN {
      a = (a0 + (a1 - a0) * i / 10) * 3.14159265 / 180
      printf "%d %d\n", cx + r * sin(a) + 0.5, cy - r * cos(a) + 0.5 }')
    xdotool mousemove "$(sx "$x")" "$(sy "$y")"
    sleep 0.05
  done
  xdotool mouseup 1
  rest_pointer
}

# Both captions cleared ("清空文字" at (709, 530) and (709, 562)).
clear_caption 1
clear_caption 2
# The first face click places the notice (at 20, 20), the next the face
# (72 x 72 at 20, 20) above it.
click_face
click_face
wait_until 30 colour_is 50 50 '#FF0000' || fail "the face is not at (20, 20)"

# The face dragged by (160, 190): selected at its old place, now elsewhere.
xdotool mousemove "$(sx 40)" "$(sy 40)" mousedown 1
for i in 1 2 3 4 5; do xdotool mousemove "$(sx $((40 + 32 * i)))" "$(sy $((40 + 38 * i)))"; sleep 0.05; done
xdotool mouseup 1
rest_pointer
read -r cx cy a top n < <(face)
[ "$cx" -gt 200 ] && [ "$cy" -gt 230 ] || fail "the face did not follow the drag: centre $cx $cy, top $top, $n pixels"
near "$a" 0 2 || fail "the fresh face is turned already: $a"
centre="$cx $cy"

# An arc of 30 degrees from straight above turns the moved face by 30.
turn_by_handle 0 30
read -r cx cy a top n < <(face)
near "$a" 30 4 || fail "an arc to 30 degrees turned the moved face to $a degrees"
close_to "$cx $cy" "$centre" || fail "turning moved the face's centre from $centre to $cx $cy"

# Zoomed (two notches away: 400 per mille), dragged by (-40, -30) (which
# selects it and shows its dots again), then turned back past straight up
# to -45 degrees.
frame="$(canvas_sum)"
xdotool mousemove "$(sx "$cx")" "$(sy "$cy")" click 4 click 4
wait_canvas_change "$frame" || fail "the wheel did not zoom the face"
wait_canvas_still
xdotool mousedown 1
for i in 1 2 3 4; do xdotool mousemove "$(sx $((cx - 10 * i)))" "$(sy $((cy - 30 * i / 4)))"; sleep 0.05; done
xdotool mouseup 1
rest_pointer
turn_by_handle 0 -45
read -r cx cy a top n < <(face)
near "$a" -45 4 || fail "an arc to -45 degrees turned the zoomed face to $a degrees"

# Typed into the first caption field (the caption bar lies at (288, 520),
# the field at (74, 7) in it): arrows and brackets move and turn nothing.
before="$cx $cy $a"
xdotool mousemove $((wx + 288 + 74 + 150)) $((wy + 520 + 7 + 12)) click 1
xdotool keydown Right; sleep 0.3; xdotool keyup Right  # each held for this long
xdotool keydown Up; sleep 0.3; xdotool keyup Up
frame="$(canvas_sum)"
xdotool type --delay 80 '[[[]'
# The brackets show in the caption.
wait_canvas_change "$frame" || fail "the brackets typed into the caption's field do not show"
rest_pointer
read -r cx cy a top n < <(face)
close_to "$cx $cy" "${before% *}" || fail "keys typed into a caption moved the face: $before -> $cx $cy"
near "$a" "${before##* }" 1 || fail "brackets typed into a caption turned the face: $before -> $a"

# The layer list (709, 113; rows 75 x 25): its second row is the face, and
# the click leaves the list focused. Page Down puts the face under the
# notice, Page Up above it again.
shown="$n"
xdotool mousemove $((wx + 709 + 37)) $((wy + 113 + 25 + 12)) click 1
looks="$(canvas_sum)"
xdotool key Next
wait_canvas_change "$looks" || true
wait_canvas_still
read -r cx cy a top n < <(face)
[ "$n" -lt $((shown / 10)) ] || fail "Page Down with the layer list focused left the face above the notice ($n of $shown pixels show)"
looks="$(canvas_sum)"
xdotool key Prior
wait_canvas_change "$looks" || true
wait_canvas_still
read -r cx cy a top n < <(face)
[ "$n" -gt $((shown * 9 / 10)) ] || fail "Page Up with the layer list focused did not bring the face back ($n of $shown pixels)"
echo "canvas turn and keys end-to-end: ok"
