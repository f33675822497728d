# Sourced by the end-to-end scripts: their own X server, the program's main
# window, and the start-up notice (1085 x 647) that lies over MainWindow until
# it is double-clicked away.

# begin_e2e: makes $work, a temporary folder for this run. At exit the
# program ($app_pid), helper processes of the script ($stub_pid and the list
# $more_pids), the X server and $work go.
begin_e2e() {
  work="$(mktemp -d)"
  xvfb_pid="" app_pid="" stub_pid="" more_pids=""
  trap end_e2e EXIT
}
end_e2e() {
  local pid
  for pid in "$app_pid" "$stub_pid" $more_pids "$xvfb_pid"; do
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}

# copy_program <program folder> [--with-cache]: the program, its clipboard
# keeper (and its cache) in $work/Mugsmith with an empty config folder, so the
# user's files are never touched.
copy_program() {
  mkdir -p "$work/Mugsmith/config"
  cp "$1/mugsmith" "$work/Mugsmith/"
  if [ -f "$1/mugsmith-clipboard" ]; then cp "$1/mugsmith-clipboard" "$work/Mugsmith/"; fi
  if [ "${2:-}" = --with-cache ] && [ -d "$1/cache" ]; then cp -r "$1/cache" "$work/Mugsmith/"; fi
}

# start_xvfb [WxH]: starts an X server of its own on a free display (a
# 1280 x 800 screen unless given), with its log in $work; sets xvfb_pid and
# DISPLAY. Returns 1 when the server did not start.
start_xvfb() {
  exec 3> "$work/display"
  Xvfb -displayfd 3 -screen 0 "${1:-1280x800}x24" -nolisten tcp > "$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  exec 3>&-
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  [ -s "$work/display" ] || return 1
  export DISPLAY=":$(head -n1 "$work/display")"
  unset WAYLAND_DISPLAY QT_QPA_PLATFORM
}

# main_window_id [tenths of a second]: waits for the visible window captioned
# Mugsmithv3.0 and prints its id; returns 1 when none came.
main_window_id() {
  local id=""
  for _ in $(seq "${1:-100}"); do
    id="$(xdotool search --onlyvisible --name '^Mugsmithv3\.0$' 2>/dev/null | head -n1 || true)"
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}

# window_of_size <program pid> <WxH> [tenths of a second]: waits for a
# visible window of the program with that size and prints its id.
window_of_size() {
  local pid="$1" want="$2" tries="${3:-100}" id X Y WIDTH HEIGHT SCREEN WINDOW
  for _ in $(seq "$tries"); do
    for id in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null || true); do
      eval "$(xdotool getwindowgeometry --shell "$id" 2>/dev/null || echo WIDTH=0 HEIGHT=0)"
      if [ "${WIDTH}x${HEIGHT}" = "$want" ]; then echo "$id"; return 0; fi
    done
    sleep 0.1
  done
  return 1
}

# dismiss_notice <program pid>: waits for the notice, double-clicks it and
# waits until it has faded out; returns 1 when no notice came or it stayed.
dismiss_notice() {
  local pid="$1" notice X Y WIDTH HEIGHT SCREEN WINDOW
  notice="$(window_of_size "$pid" 1085x647)" || return 1
  eval "$(xdotool getwindowgeometry --shell "$notice")"
  # A spot of the notice's own background, clear of its donor box.
  xdotool mousemove $((X + 300)) $((Y + 520)) click --repeat 2 --delay 80 1
  for _ in $(seq 50); do
    xdotool search --onlyvisible --pid "$pid" 2>/dev/null | grep -qx "$notice" || return 0
    sleep 0.1
  done
  return 1
}

# open_program: starts $work/Mugsmith/mugsmith on the running X server, waits
# for its main window and clears the start-up notice; sets app_pid, wid and
# the window's place wx, wy. Fails through the script's own fail().
open_program() {
  local X Y WIDTH HEIGHT SCREEN WINDOW
  "$work/Mugsmith/mugsmith" > "$work/program.log" 2>&1 &
  app_pid=$!
  wid="$(main_window_id)" || fail "no window named Mugsmithv3.0"
  dismiss_notice "$app_pid" || fail "the start-up notice did not come and go"
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  wx=$X; wy=$Y
}

# The canvas of an open program (after open_program). Box pixel (x, y) on the
# screen: the box lies at (-1, -1) of the canvas pane, which is at (297, 112)
# of the window.
sx() { echo $((wx + 296 + $1)); }
sy() { echo $((wy + 111 + $1)); }
colour_at() { import -window root -crop "1x1+$(sx "$1")+$(sy "$2")" +repage -depth 8 txt:- | tail -n1 | grep -o '#[0-9A-F]\{6\}'; }
click_box() { xdotool mousemove "$(sx "$1")" "$(sy "$2")" click 1; sleep 0.3; }
# The first face tile (85 x 85) of the face list at (791, 90).
click_face() { xdotool mousemove $((wx + 791 + 57)) $((wy + 90 + 42)) click 1; sleep 0.5; }
# "清空文字" of caption 1 or 2, at (709, 530) and (709, 562).
clear_caption() { xdotool mousemove $((wx + 739)) $((wy + 541 + 32 * ($1 - 1))) click 1; sleep 0.2; }
# config.ini of the program copy: the site at a closed port of this machine.
site_offline() {
  printf '[site]\r\nSiteBase=http://127.0.0.1:9\r\n' > "$work/Mugsmith/config/config.ini"
}
# A program folder in $work/Mugsmith with the gallery "默认图库" ($gallery) and
# the site offline.
offline_program() {
  copy_program "$program_dir"
  gallery="$work/Mugsmith/cache/My picture/默认图库"
  mkdir -p "$gallery"
  site_offline
}
# The same with one face category of one 240 x 240 face of colour $1.
one_face_program() {
  offline_program
  mkdir -p "$work/Mugsmith/cache/face/faces"
  convert -size 240x240 xc:"$1" "PNG32:$work/Mugsmith/cache/face/faces/1.png"
}
