#!/usr/bin/env bash
# The canvas survives a kill: a face placed in the real program is kept on
# disk a moment later; after kill -9 the next start asks "恢复上次的画板？" and,
# answered yes, shows the canvas as it was, pixel for pixel. A program that
# ends by its close button leaves nothing to ask about.
# Usage: canvas_recovery.sh <program folder> <build folder>
set -euo pipefail
program_dir="$1"

source "$(dirname "$0")/common.bash"
begin_e2e
fail() { echo "FAIL: $*" >&2; exit 1; }

one_face_program '#ff0000'
kept="$work/Mugsmith/config/canvas-scene.json"

start_xvfb || fail "Xvfb did not start"
open_program
wait_face_tile '#FF0000' || fail "the face tiles were not shown"
clear_caption 2
click_face                       # the notice
click_face                       # the face, 72 x 72 at (20, 20)
wait_until 30 colour_is 50 50 '#FF0000' || fail "the face is not at (20, 20)"
click_box 390 5                  # no handle dots
before="$(canvas_sum)"
wait_file "$kept" || fail "the canvas was not kept on disk"
grep -q '"asset": "face/faces/1.png"' "$kept" || fail "the kept canvas does not name the face by its asset id"
sleep 1.2                        # the last change written
kill -9 "$app_pid"
wait "$app_pid" 2>/dev/null || true
app_pid=""
[ -s "$kept" ] || fail "the kill took the kept canvas with it"

# The next start asks first; Return takes the default answer, yes.
QT_LOGGING_RULES="mugsmith.messages.info=true" "$work/Mugsmith/mugsmith" > "$work/program.log" 2>&1 &
app_pid=$!
question=""
for _ in $(seq 150); do
  question="$(xdotool search --all --onlyvisible --pid "$app_pid" --name '^恢复画板$' 2>/dev/null | head -n1 || true)"
  [ -n "$question" ] && break
  sleep 0.1
done
[ -n "$question" ] || fail "the next start did not ask to bring the canvas back"
question_gone() { ! xdotool search --all --onlyvisible --pid "$app_pid" --name '^恢复画板$' 2>/dev/null | grep -qx "$question"; }
xdotool windowfocus --sync "$question" key Return
wait_until 50 question_gone || fail "Return did not answer the question"
wid="$(main_window_id)" || fail "no window named Mugsmithv3.0"
dismiss_notice "$app_pid" || fail "the start-up notice did not come and go"
eval "$(xdotool getwindowgeometry --shell "$wid")"
wx=$X; wy=$Y
wait_until 50 colour_is 50 50 '#FF0000' || fail "the face did not come back"
click_box 390 5
[ "$(canvas_sum)" = "$before" ] || fail "the canvas came back otherwise than it was"

# Ended by its close button (按钮EX1_退出 at 1034, 0): nothing is kept.
xdotool mousemove $((wx + 1067)) $((wy + 28)) click 1
for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
! kill -0 "$app_pid" 2>/dev/null || fail "the close button did not end the program"
app_pid=""
[ ! -e "$kept" ] || fail "a clean end left the kept canvas behind"
