#!/usr/bin/env bash
# The clipboard outlives the program on an X server without a clipboard
# manager: after "保存并复制" the program ends by its exit button, and another
# program still pastes the saved picture (image/png like 1.jpg, image/jpeg
# the very bytes of 1.jpg) from the keeper mugsmith-clipboard. A keeper
# started for an owner that no longer owns the clipboard leaves it alone.
# When another program takes the clipboard, the keeper ends and the new
# owner keeps it. Where a clipboard manager runs, the program hands the next
# saved picture to it and starts no keeper.
# Usage: clipboard_after_exit.sh <program folder> <build folder>
set -euo pipefail
program_dir="$1"
build_dir="$2"

source "$(dirname "$0")/common.bash"
begin_e2e
fail() { echo "FAIL: $*" >&2; [ -f "$work/program.log" ] && cat "$work/program.log" >&2; exit 1; }

copy_program "$program_dir" --with-cache
[ -x "$work/Mugsmith/mugsmith-clipboard" ] || fail "no mugsmith-clipboard beside the program"
rm -rf "$work/Mugsmith/cache/My picture" "$work/Mugsmith/cache/face"
mkdir -p "$work/Mugsmith/cache/My picture/默认图库" "$work/Mugsmith/cache/face/表情"
convert -size 200x200 xc:'#ff0000' "$work/Mugsmith/cache/face/表情/1.png"
site_offline
gallery="$work/Mugsmith/cache/My picture/默认图库"
keeper="$work/Mugsmith/mugsmith-clipboard"

# place_and_save <n>: the notice picture, then the red face; "保存并复制"
# writes <n>.jpg.
place_and_save() {
  wait_face_tile '#FF0000' || fail "the face tiles were not shown"
  click_face
  click_face
  xdotool mousemove $((wx + 288 + 256 + 36)) $((wy + 520 + 77 + 12)) click 1
  wait_file "$gallery/$1.jpg" || fail "no $1.jpg after 保存并复制"
  # The save returns once its message has closed itself.
  wait_until 30 said "亲~ 已经保存好啦~" || fail "the save did not confirm"
  wait_until 100 no_message_box || fail "the save's message did not close"
}
no_message_box() { [ -z "$(xdotool search --all --onlyvisible --pid "$app_pid" --name '^提示$' 2>/dev/null || true)" ]; }
# end_by_exit_button: the program ends with code 0 once the clipboard is
# handed on.
end_by_exit_button() {
  xdotool mousemove $((wx + 1034 + 33)) $((wy + 28)) click 1
  for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$app_pid" 2>/dev/null && fail "the program did not end after the exit button"
  code=0; wait "$app_pid" || code=$?
  app_pid=""
  [ "$code" = 0 ] || fail "exit code $code"
}
rmse() { { compare -metric RMSE "$1" "$2" null: 2>&1 || true; } | sed -n 's/.*(\([0-9.e-]*\)).*/\1/p'; }
below() { awk -v v="$1" -v l="$2" 'BEGIN { exit !(v != "" && v < l) }'; }

start_xvfb || fail "Xvfb did not start"
open_program
place_and_save 1
end_by_exit_button

keeper_pid="$(pgrep -f "^$keeper " | head -n1 || true)"
[ -n "$keeper_pid" ] || fail "no keeper runs after the program ended"
more_pids="$keeper_pid"

targets="$(xclip -selection clipboard -t TARGETS -o 2>/dev/null || true)"
grep -qx 'image/png' <<< "$targets" || fail "the clipboard offers no image/png; it offers: $targets"
grep -qx 'image/jpeg' <<< "$targets" || fail "the clipboard offers no image/jpeg; it offers: $targets"
xclip -selection clipboard -t image/png -o > "$work/clip.png" 2>/dev/null || fail "no image/png after the end"
[ "$(identify -format '%m %w %h' "$work/clip.png" 2>/dev/null)" = "PNG 400 400" ] ||
  fail "the pasted picture is $(identify -format '%m %w %h' "$work/clip.png" 2>&1)"
d="$(rmse "$gallery/1.jpg" "$work/clip.png")"
below "$d" 0.01 || fail "the pasted picture is not 1.jpg (RMSE $d)"
xclip -selection clipboard -t image/jpeg -o > "$work/clip.jpg" 2>/dev/null || fail "no image/jpeg after the end"
cmp -s "$work/clip.jpg" "$gallery/1.jpg" || fail "image/jpeg is not the bytes of 1.jpg"

# A keeper told of an owner that does not own the clipboard takes nothing.
code=0; "$keeper" 1 "$(stat -c %s "$work/clip.png")" 0 < "$work/clip.png" || code=$?
[ "$code" = 2 ] || fail "a keeper for a foreign owner ended with $code, not 2"
kill -0 "$keeper_pid" 2>/dev/null || fail "the keeper ended when another keeper was refused"
xclip -selection clipboard -t image/jpeg -o 2>/dev/null | cmp -s - "$gallery/1.jpg" ||
  fail "the clipboard changed after a refused keeper"

# Another program copies text: the keeper ends and the text stays.
printf 'other text' | xclip -selection clipboard -i -quiet > /dev/null 2>&1 &
stub_pid=$!
for _ in $(seq 50); do kill -0 "$keeper_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$keeper_pid" 2>/dev/null && fail "the keeper still runs 5 s after another program took the clipboard"
[ "$(xclip -selection clipboard -o 2>/dev/null)" = "other text" ] || fail "the new owner lost the clipboard"

# With a clipboard manager running, the next save goes to it at the end.
"$build_dir/tests/clipboard_manager_probe" "$work/managed.png" > "$work/manager.out" 2>&1 &
manager_pid=$!
more_pids="$more_pids $manager_pid"
for _ in $(seq 50); do grep -q ready "$work/manager.out" && break; sleep 0.1; done
grep -q ready "$work/manager.out" || fail "the clipboard manager probe did not start"
open_program
place_and_save 2
end_by_exit_button
[ -z "$(pgrep -f "^$keeper " || true)" ] || fail "a keeper runs although a clipboard manager took the picture"
[ -s "$work/managed.png" ] || fail "the clipboard manager got no picture"
d="$(rmse "$gallery/2.jpg" "$work/managed.png")"
below "$d" 0.01 || fail "the clipboard manager's picture is not 2.jpg (RMSE $d)"

echo "clipboard after exit end-to-end: ok"
