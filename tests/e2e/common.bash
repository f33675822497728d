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
  local status=$? pid
  # A failed run says what became of its X server: a program that cannot
  # reach its display is otherwise a riddle.
  if [ "$status" != 0 ] && [ -n "$xvfb_pid" ]; then
    kill -0 "$xvfb_pid" 2>/dev/null || echo "(the X server of ${DISPLAY:-?} had ended)" >&2
    if [ -s "$work/xvfb.log" ]; then
      echo "X server log:" >&2
      tail -n 20 "$work/xvfb.log" >&2
    fi
  fi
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
  # The program logs each message box's text, which said() reads.
  QT_LOGGING_RULES="mugsmith.messages.info=true" "$work/Mugsmith/mugsmith" > "$work/program.log" 2>&1 &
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
screen_colour() { import -window root -crop "1x1+$1+$2" +repage -depth 8 txt:- | tail -n1 | grep -o '#[0-9A-F]\{6\}'; }
colour_at() { screen_colour "$(sx "$1")" "$(sy "$2")"; }
colour_is() { [ "$(colour_at "$1" "$2")" = "$3" ]; }
colour_is_not() { [ "$(colour_at "$1" "$2")" != "$3" ]; }

# Waiting on what the program shows, never for a fixed time:
# wait_until <tenths> <command...>: runs the command every tenth of a second
# until it succeeds; returns 1 when it still fails after that many tries.
wait_until() {
  local tries="$1"; shift
  for _ in $(seq "$tries"); do "$@" && return 0; sleep 0.1; done
  "$@"
}
# canvas_sum: a checksum of the canvas pane's pixels on the screen (after
# open_program); canvas_changed <sum>: whether they differ from it now.
canvas_sum() { import -window root -crop "400x400+$((wx + 297))+$((wy + 112))" +repage rgb:- | md5sum; }
canvas_changed() { [ "$(canvas_sum)" != "$1" ]; }
# wait_canvas_change <sum>: until the canvas shows something else (3 s).
wait_canvas_change() { wait_until 30 canvas_changed "$1"; }
# wait_canvas_still: until two looks at the canvas a tenth of a second apart
# agree (at most 3 s; what the canvas then shows is for the caller's checks
# to judge), for input whose effect may be that nothing changes.
wait_canvas_still() {
  local a b
  a="$(canvas_sum)"
  for _ in $(seq 30); do
    sleep 0.1
    b="$(canvas_sum)"
    [ "$a" = "$b" ] && return 0
    a="$b"
  done
  return 0
}
# said <text>: whether the program has shown a message box with that text.
said() { grep -qxF "mugsmith.messages: $1" "$work/program.log"; }
# wait_file <path>: until the file exists and is not empty (10 s).
file_there() { [ -s "$1" ]; }
wait_file() { wait_until 100 file_there "$1"; }
# wait_face_tile <colour>: until the first face tile shows that colour at its
# middle: the category's pictures are listed and painted.
face_tile_is() { [ "$(screen_colour $((wx + 791 + 57)) $((wy + 90 + 42)))" = "$1" ]; }
wait_face_tile() { wait_until 100 face_tile_is "$1"; }
# clipboard_offers <type>: whether the clipboard offers that type now.
# popup_open: whether a window of the program other than MainWindow shows.
popup_open() { xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null | grep -qvx "$wid"; }
clipboard_offers() { xclip -selection clipboard -t TARGETS -o 2>/dev/null | grep -qx "$1"; }

# click_box <x> <y>: a click on the box; returns once the canvas is still.
click_box() { xdotool mousemove "$(sx "$1")" "$(sy "$2")" click 1; wait_canvas_still; }
# The first face tile (85 x 85) of the face list at (791, 90): each click
# places a picture, so it returns once the canvas has changed.
click_face() {
  local before
  before="$(canvas_sum)"
  xdotool mousemove $((wx + 791 + 57)) $((wy + 90 + 42)) click 1
  wait_canvas_change "$before" || { echo "FAIL: a click on the first face tile placed nothing" >&2; return 1; }
}
# "清空文字" of caption 1 or 2, at (709, 530) and (709, 562), for a caption
# that shows text: returns once the canvas has changed.
clear_caption() {
  local before
  before="$(canvas_sum)"
  xdotool mousemove $((wx + 739)) $((wy + 541 + 32 * ($1 - 1))) click 1
  wait_canvas_change "$before" || { echo "FAIL: clearing caption $1 changed nothing" >&2; return 1; }
}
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
