#!/usr/bin/env bash
# The real program under its own X server: its window comes up with its
# caption and size, a drag by the top strip moves the window with the canvas
# pane in it, and the exit button ends the program with code 0 after writing
# the list choices into config.ini.
# Usage: main_window.sh <program folder> <build folder>
set -euo pipefail
program_dir="$1"

source "$(dirname "$0")/common.bash"
begin_e2e
fail() { echo "FAIL: $*" >&2; exit 1; }

# A copy of the program folder, so the user's settings are never touched.
copy_program "$program_dir" --with-cache
# The site points at a closed port on this machine: nothing leaves it.
site_offline

start_xvfb || fail "Xvfb did not start"
open_program

geometry() { xdotool getwindowgeometry --shell "$wid"; }
eval "$(geometry)"
[ "$WIDTH" = 1100 ] && [ "$HEIGHT" = 667 ] || fail "window is ${WIDTH}x${HEIGHT}, not 1100x667"
# The pointer off the captions, whose hover tint would differ between shots.
xdotool mousemove $((wx + 600)) $((wy + 20))
wait_canvas_still
# The canvas pane (400 x 400 at 297,112 of the window) before the drag.
canvas_at() { import -window root -crop "400x400+$(($1 + 297))+$(($2 + 112))" +repage "$3"; }
canvas_at "$wx" "$wy" "$work/before.png"

# Drag by the top strip, clear of its buttons (no window manager here: the
# program moves itself with the mouse).
dx=120; dy=60
xdotool mousemove $((wx + 600)) $((wy + 20)) mousedown 1
for i in 1 2 3 4 5; do
  xdotool mousemove $((wx + 600 + dx * i / 5)) $((wy + 20 + dy * i / 5))
  sleep 0.05
done
xdotool mouseup 1
moved() { eval "$(geometry)"; [ "$X" = $((wx + dx)) ] && [ "$Y" = $((wy + dy)) ]; }
wait_until 30 moved || true
eval "$(geometry)"
[ "$X" = $((wx + dx)) ] && [ "$Y" = $((wy + dy)) ] || fail "window at $X,$Y after the drag, expected $((wx + dx)),$((wy + dy))"

differing() { compare -metric AE -fuzz 3% "$1" "$2" null: 2>&1 || true; }
# The canvas pane shows at its new place what it showed before.
pane_moved() { canvas_at "$X" "$Y" "$work/after.png"; [ "$(differing "$work/before.png" "$work/after.png")" = 0 ]; }
wait_until 30 pane_moved || fail "the canvas pane did not move with the window"
canvas_at "$wx" "$wy" "$work/left-behind.png"
[ "$(differing "$work/before.png" "$work/left-behind.png")" != 0 ] || fail "the canvas pane is still at its old place"

# The exit button (1034,0, 66 x 56) ends the program with code 0 at once.
xdotool mousemove $((X + 1034 + 33)) $((Y + 28)) click 1
for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$app_pid" 2>/dev/null && fail "the program did not end after the exit button"
code=0; wait "$app_pid" || code=$?
app_pid=""
[ "$code" = 0 ] || fail "exit code $code"$'\n'"$(cat "$work/program.log")"

ini="$work/Mugsmith/config/config.ini"
grep -q '^\[combo box\]' "$ini" || fail "no [combo box] in config.ini: $(cat "$ini")"
grep -q '^body=' "$ini" && grep -q '^face=' "$ini" || fail "list choices missing: $(cat "$ini")"
grep -q '^SiteBase=http://127.0.0.1:9' "$ini" || fail "the other keys of config.ini were lost"
echo "main window end-to-end: ok"
