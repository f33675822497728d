# Sourced by the end-to-end scripts: the start-up notice (1085 x 647) lies
# over MainWindow until it is double-clicked away.
# dismiss_notice <program pid>: waits for the notice, double-clicks it and
# waits until it has faded out; returns 1 when no notice came or it stayed.
dismiss_notice() {
  local pid="$1" notice="" id X Y WIDTH HEIGHT SCREEN WINDOW
  for _ in $(seq 100); do
    for id in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null || true); do
      eval "$(xdotool getwindowgeometry --shell "$id" 2>/dev/null || echo WIDTH=0 HEIGHT=0)"
      [ "${WIDTH}x${HEIGHT}" = 1085x647 ] && notice="$id"
    done
    [ -n "$notice" ] && break
    sleep 0.1
  done
  [ -n "$notice" ] || return 1
  eval "$(xdotool getwindowgeometry --shell "$notice")"
  # A spot of the notice's own background, clear of its donor box.
  xdotool mousemove $((X + 300)) $((Y + 520)) click --repeat 2 --delay 80 1
  for _ in $(seq 50); do
    xdotool search --onlyvisible --pid "$pid" 2>/dev/null | grep -qx "$notice" || return 0
    sleep 0.1
  done
  return 1
}
