#!/usr/bin/env bash
# Run by package-test.sh as a new user who has never started Mugsmith: the
# installed program under an X server of its own makes and saves a picture,
# which must land in the user's data folder; "打开文件夹" must open the
# gallery there.
# Usage: desktop-session.sh <tests/e2e/common.bash>
set -euo pipefail
source "$1"
begin_e2e
fail() { echo "FAIL (desktop session): $*" >&2; [ -f "$work/program.log" ] && cat "$work/program.log" >&2; exit 1; }

data="$HOME/.local/share/Mugsmith"
gallery="$data/cache/My picture/默认图库"
[ ! -e "$data" ] || fail "$data exists before the first start"
# The site at a closed port of this machine, set before the first start,
# which must keep it.
mkdir -p "$data/config"
printf '[site]\r\nSiteBase=http://127.0.0.1:9\r\n' > "$data/config/config.ini"
# The desktop's opener, standing in: it notes what it is asked to open.
mkdir -p "$work/bin"
printf '#!/bin/sh\nprintf "%%s\\n" "$1" >> "%s/opened"\n' "$work" > "$work/bin/xdg-open"
chmod +x "$work/bin/xdg-open"
export PATH="$work/bin:$PATH"

start_xvfb || fail "Xvfb did not start"
mugsmith > "$work/program.log" 2>&1 &
app_pid=$!
wid="$(main_window_id)" || fail "no window named Mugsmithv3.0"
dismiss_notice "$app_pid" || fail "the start-up notice did not come and go"
eval "$(xdotool getwindowgeometry --shell "$wid")"
wx=$X; wy=$Y

# The starter pack and the gallery are there once the window is.
[ -f "$data/config/word1.txt" ] || fail "no caption presets laid in"
[ -d "$data/cache/body/熊猫人" ] && [ -d "$data/cache/face/开心" ] || fail "no starter pack in $data/cache"
[ -d "$gallery" ] || fail "no default gallery in $data"
grep -q 'SiteBase=http://127.0.0.1:9' "$data/config/config.ini" || fail "config.ini was replaced"

wait_for() { for _ in $(seq 100); do [ -s "$1" ] && return 0; sleep 0.1; done; return 1; }
# Two clicks on the first face tile (the first of a run places the notice
# picture), then "保存并复制".
for _ in 1 2; do
  xdotool mousemove $((wx + 848)) $((wy + 132)) click 1
  sleep 0.5
done
xdotool mousemove $((wx + 288 + 256 + 36)) $((wy + 520 + 77 + 12)) click 1
wait_for "$gallery/1.jpg" || fail "no 1.jpg in $gallery"
sleep 0.3  # renamed into place whole; let the program finish with it
[ "$(identify -format '%m %w %h' "$gallery/1.jpg")" = "JPEG 400 400" ] || fail "1.jpg is not a 400 x 400 JPEG"

# "打开文件夹" opens the gallery in the user's data folder.
xdotool mousemove $((wx + 288 + 338 + 35)) $((wy + 520 + 77 + 12)) click 1
wait_for "$work/opened" || fail "打开文件夹 opened nothing"
opened="$(python3 -c 'import sys, urllib.parse; print(urllib.parse.unquote(sys.argv[1]))' "$(head -n1 "$work/opened")")"
[ "${opened%/}" = "file://$gallery" ] || fail "打开文件夹 opened $opened, not $gallery"

echo "desktop session: saved $gallery/1.jpg; 打开文件夹 opened it"
