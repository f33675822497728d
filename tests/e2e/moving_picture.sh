#!/usr/bin/env bash
# A moving face in the real program: its tile is in the face list, placing
# it (after the first click's notice picture) makes the canvas play it (red
# and blue by turns), "保存并复制" writes cache/My picture/默认图库/2.gif (1.jpg
# is there already: the numbers count over both kinds) with the frames of
# the canvas, and another program finds on the clipboard the GIF itself
# (image/gif), the saved file (text/uri-list) and its first frame
# (image/png). After the program ends, the keeper still offers all three.
# Usage: moving_picture.sh <program folder> <build folder>
set -euo pipefail
program_dir="$1"

source "$(dirname "$0")/common.bash"
begin_e2e
fail() { echo "FAIL: $*" >&2; [ -f "$work/program.log" ] && cat "$work/program.log" >&2; exit 1; }

copy_program "$program_dir"
gallery="$work/Mugsmith/cache/My picture/默认图库"
mkdir -p "$gallery" "$work/Mugsmith/cache/face/moving"
convert -size 8x8 xc:'#00ff00' "$gallery/1.jpg"
# Two frames, 300 ms red then 300 ms blue, looping.
convert -delay 30 -size 240x240 xc:'#ff0000' xc:'#0000ff' -loop 0 "$work/Mugsmith/cache/face/moving/1.gif"
site_offline
keeper="$work/Mugsmith/mugsmith-clipboard"

start_xvfb || fail "Xvfb did not start"
open_program
click_face
click_face

# The face (72 x 72 at 20,20 of the box) plays: red and blue both show.
seen=""
for _ in $(seq 60); do
  c="$(colour_at 50 50)"
  case "$c" in
    '#FF0000') [[ "$seen" == *red* ]] || seen="$seen red" ;;
    '#0000FF') [[ "$seen" == *blue* ]] || seen="$seen blue" ;;
  esac
  [[ "$seen" == *red* && "$seen" == *blue* ]] && break
  sleep 0.05
done
[[ "$seen" == *red* && "$seen" == *blue* ]] || fail "the moving face does not play on the canvas (saw:$seen)"

xdotool mousemove $((wx + 288 + 256 + 36)) $((wy + 520 + 77 + 12)) click 1
wait_file "$gallery/2.gif" || fail "no 2.gif in the gallery; it holds: $(ls -A "$gallery")"
[ "$(identify -format '%m %W %H %T\n' "$gallery/2.gif" | sort -u)" = "GIF 400 400 30" ] ||
  fail "2.gif is $(identify -format '%m %W %H %T;' "$gallery/2.gif")"
[ "$(identify "$gallery/2.gif" | wc -l)" = 2 ] || fail "2.gif does not hold two frames"
pixel() { convert "$1" -format "%[fx:int(255*p{$2,$3}.r)] %[fx:int(255*p{$2,$3}.g)] %[fx:int(255*p{$2,$3}.b)]" info:; }
[ "$(pixel "$gallery/2.gif[0]" 50 50)" = "255 0 0" ] || fail "frame 1 of 2.gif at (50,50) is $(pixel "$gallery/2.gif[0]" 50 50)"
convert "$gallery/2.gif" -coalesce "$work/frames.png"
[ "$(pixel "$work/frames-1.png" 50 50)" = "0 0 255" ] || fail "frame 2 of 2.gif at (50,50) is $(pixel "$work/frames-1.png" 50 50)"

check_clipboard() {  # when
  local targets
  targets="$(xclip -selection clipboard -t TARGETS -o 2>/dev/null || true)"
  for t in image/gif text/uri-list image/png; do
    grep -qx "$t" <<< "$targets" || fail "$1: the clipboard offers no $t; it offers: $targets"
  done
  xclip -selection clipboard -t image/gif -o 2>/dev/null | cmp -s - "$gallery/2.gif" || fail "$1: image/gif is not 2.gif"
  xclip -selection clipboard -t text/uri-list -o 2>/dev/null | grep -q '2\.gif' || fail "$1: text/uri-list names no 2.gif"
  xclip -selection clipboard -t image/png -o > "$work/clip.png" 2>/dev/null || fail "$1: no image/png"
  [ "$(identify -format '%m %w %h' "$work/clip.png")" = "PNG 400 400" ] || fail "$1: the image/png is not 400 x 400"
  [ "$(pixel "$work/clip.png" 50 50)" = "255 0 0" ] || fail "$1: the image/png is not the first frame"
}
wait_until 30 clipboard_offers image/gif || fail "the clipboard offers no image/gif after the save"
check_clipboard "while the program runs"

# The exit button ends the program; the keeper goes on offering all three.
xdotool mousemove $((wx + 1034 + 33)) $((wy + 28)) click 1
for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$app_pid" 2>/dev/null && fail "the program did not end after the exit button"
app_pid=""
keeper_pid="$(pgrep -f "^$keeper " | head -n1 || true)"
[ -n "$keeper_pid" ] || fail "no keeper runs after the program ended"
more_pids="$keeper_pid"
check_clipboard "after the end"

echo "moving picture end-to-end: ok"
