#!/usr/bin/env bash
# The update check of the real program under its own X server, with a site
# that answers but has no download page (404): the automatic check 5 s after
# the notice goes shows nothing; the settings window opens centred over
# MainWindow, and its manual check says in a message box, also centred over
# MainWindow, that the check failed, with no UpdateWindow.
# Usage: update_check.sh <program folder> <build folder>
set -euo pipefail
program_dir="$1"

source "$(dirname "$0")/common.bash"
begin_e2e
fail() { echo "FAIL: $*" >&2; [ -f "$work/program.log" ] && cat "$work/program.log" >&2; exit 1; }

# A loopback site: its root answers (the connectivity test passes), the
# download page is missing.
mkdir -p "$work/site"
echo up > "$work/site/index.html"
python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$work/site" > "$work/site.log" 2>&1 &
stub_pid=$!
port=""
for _ in $(seq 50); do
  port="$(grep -o 'port [0-9]*' "$work/site.log" | head -n1 | cut -d' ' -f2 || true)"
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || fail "the loopback site did not start"
site="http://127.0.0.1:$port"

copy_program "$program_dir"
mkdir -p "$work/Mugsmith/cache/My picture/默认图库"
printf '[up]\r\nup=y\r\n[site]\r\nSiteBase=%s\r\nDownloadPageUrl=%s/download.html\r\nConnectivityPageUrl=%s/\r\n' \
  "$site" "$site" "$site" > "$work/Mugsmith/config/config.ini"

start_xvfb || fail "Xvfb did not start"
open_program

# visible_named <name>: ids of the program's visible windows of that title.
visible_named() { xdotool search --all --onlyvisible --pid "$app_pid" --name "^$1\$" 2>/dev/null || true; }
# centred <window id> <width> <height>: whether the window has that size and
# lies centred over MainWindow (within 2 px).
centred() {
  local X Y WIDTH HEIGHT SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$1")"
  [ "${WIDTH}x${HEIGHT}" = "$2x$3" ] || return 1
  local ex=$((wx + (1100 - $2) / 2)) ey=$((wy + (667 - $3) / 2))
  [ $((X - ex)) -ge -2 ] && [ $((X - ex)) -le 2 ] && [ $((Y - ey)) -ge -2 ] && [ $((Y - ey)) -le 2 ] || {
    echo "window at $X,$Y, centred would be $ex,$ey" >&2
    return 1
  }
}

# The automatic check runs 5 s after the notice went.
for _ in $(seq 150); do grep -q 'GET /download.html' "$work/site.log" && break; sleep 0.1; done
grep -q 'GET /download.html' "$work/site.log" || fail "the automatic check did not ask for the download page"

# The settings button (903,0, 66 x 56).
xdotool mousemove $((wx + 903 + 33)) $((wy + 28)) click 1
settings=""
for _ in $(seq 50); do settings="$(visible_named '设置' | head -n1)"; [ -n "$settings" ] && break; sleep 0.1; done
[ -n "$settings" ] || fail "the settings window did not open"
centred "$settings" 560 368 || fail "the settings window is not centred over MainWindow"

# Its manual check (463,322, 80 x 30): a message that the check failed.
eval "$(xdotool getwindowgeometry --shell "$settings")"
xdotool mousemove $((X + 463 + 40)) $((Y + 322 + 15)) click 1
message=""
for _ in $(seq 80); do message="$(visible_named '提示' | head -n1)"; [ -n "$message" ] && break; sleep 0.1; done
[ -n "$message" ] || fail "the manual check said nothing"
centred "$message" 380 244 || fail "the message box is not centred over MainWindow"
said '检查更新失败了，请稍后再试一试哦' ||
  fail "the message box does not say that the check failed: $(grep '^mugsmith.messages:' "$work/program.log" | tr '\n' ' ')"
# Neither check, the automatic one long done by now, announced an update.
[ -z "$(visible_named '更新内容')" ] || fail "an update was announced although the download page could not be read"
[ "$(grep -c 'GET /download.html' "$work/site.log")" -ge 2 ] || fail "the manual check did not ask for the download page"
echo "update check end-to-end: ok"
