#!/usr/bin/env bash
# MainWindow on a screen too small for it at the scale asked for: with
# QT_SCALE_FACTOR=1.5 on a 1400 x 900 screen the window would be 1650 x 1001.
# It opens wholly on the screen, its top-left and its title strip's buttons
# included, and its exit button ends the program.
# Usage: window_place.sh <program folder> <build folder>
set -euo pipefail
program_dir="$1"

source "$(dirname "$0")/common.bash"
begin_e2e
fail() { echo "FAIL: $*" >&2; [ -f "$work/program.log" ] && cat "$work/program.log" >&2; exit 1; }

offline_program
start_xvfb 1400x900 || fail "Xvfb did not start"
QT_SCALE_FACTOR=1.5 "$work/Mugsmith/mugsmith" > "$work/program.log" 2>&1 &
app_pid=$!
wid="$(main_window_id)" || fail "no window named Mugsmithv3.0"
sleep 0.5
eval "$(xdotool getwindowgeometry --shell "$wid")"
wx=$X wy=$Y ww=$WIDTH wh=$HEIGHT
echo "MainWindow: ${ww}x${wh} at ($wx, $wy)"
[ "$wx" -ge 0 ] && [ "$wy" -ge 0 ] || fail "the window's top-left ($wx, $wy) is off the screen"
# The title strip's buttons end at the window's right end.
[ $((wx + ww)) -le 1400 ] || fail "the title strip's buttons reach x = $((wx + ww)), past the screen"
[ $((wy + wh)) -le 900 ] || fail "the window reaches y = $((wy + wh)), below the screen"
[ "$ww" -gt 1100 ] || fail "the window is ${ww} wide: the scale asked for was dropped, not fitted"

# The start-up notice lies over MainWindow: a double-click on it closes it.
notice=""
for _ in $(seq 100); do
  for id in $(xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null || true); do
    [ "$id" = "$wid" ] && continue
    eval "$(xdotool getwindowgeometry --shell "$id")"
    [ "$WIDTH" -gt 1000 ] && { notice=$id; break 2; }
  done
  sleep 0.1
done
[ -n "$notice" ] || fail "no start-up notice"
eval "$(xdotool getwindowgeometry --shell "$notice")"
xdotool mousemove $((X + WIDTH * 300 / 1085)) $((Y + HEIGHT * 520 / 647)) click --repeat 2 --delay 80 1
for _ in $(seq 50); do
  xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null | grep -qx "$notice" || break
  sleep 0.1
done

# The exit button, 1034..1100 x 0..56 of the window, at the window's scale.
xdotool mousemove $((wx + ww * 1067 / 1100)) $((wy + wh * 28 / 667)) click 1
for _ in $(seq 50); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$app_pid" 2>/dev/null; then fail "the exit button did not end the program"; fi
app_pid=""
echo "window place end-to-end: ok"
