#!/usr/bin/env bash
# The real program against a site that is down, slow (answers after 30 s) or
# answers garbage: it starts, its notice can be dismissed, it stays
# responsive while the update check waits on the site (the settings window
# opens), and the exit button ends it within a few seconds.
# Everything stays on loopback: the site is a stub this script starts.
# Usage: site_faults.sh <program folder> <build folder>
set -euo pipefail
program_dir="$1"

source "$(dirname "$0")/common.bash"
begin_e2e
fail() { echo "FAIL [$scenario]: $*" >&2; [ -f "$work/program.log" ] && cat "$work/program.log" >&2; exit 1; }
scenario=setup

# The stub site: "slow" answers every request after 30 s, "garbage" at once
# with random bytes; "down" only finds a free port and leaves it closed.
cat > "$work/stub.py" <<'PY'
import http.server, os, socket, socketserver, sys, time
mode, port_file = sys.argv[1], sys.argv[2]
if mode == "down":
    s = socket.socket(); s.bind(("127.0.0.1", 0))
    open(port_file, "w").write(str(s.getsockname()[1])); s.close(); sys.exit(0)
class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"
    def do_GET(self):
        with open(port_file + ".requests", "a") as log:
            log.write(self.path + "\n")
        if mode == "slow":
            time.sleep(30)
        body = os.urandom(3000) + b"\0\xff\xfe<b>&#10"
        try:
            self.send_response(200)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
        except OSError:
            pass
    def log_message(self, *args):
        pass
class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
server = Server(("127.0.0.1", 0), Handler)
open(port_file + ".tmp", "w").write(str(server.server_address[1]))
os.rename(port_file + ".tmp", port_file)
server.serve_forever()
PY

start_xvfb || fail "Xvfb did not start"

for scenario in down slow garbage; do
  rm -rf "$work/Mugsmith" "$work/port" "$work/port.requests" "$work/program.log"
  python3 "$work/stub.py" "$scenario" "$work/port" &
  stub_pid=$!
  for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.1; done
  [ -s "$work/port" ] || fail "the stub site did not start"
  port="$(cat "$work/port")"

  copy_program "$program_dir" --with-cache
  printf '[up]\r\nup=y\r\n[site]\r\nSiteBase=http://127.0.0.1:%s\r\n' "$port" > "$work/Mugsmith/config/config.ini"

  started=$(date +%s)
  "$work/Mugsmith/mugsmith" > "$work/program.log" 2>&1 &
  app_pid=$!

  main="$(main_window_id 150)" || fail "MainWindow did not come up"
  [ $(( $(date +%s) - started )) -le 10 ] || fail "start took more than 10 s"

  # Dismiss the notice: it fades out and closes; 5 s later the update check
  # asks the site for the download page (a site that is down fails it at once:
  # there is nothing to wait for).
  dismiss_notice "$app_pid" || fail "the start-up notice did not come and go"
  asked_for_download() { grep -qx '/download.html' "$work/port.requests" 2>/dev/null; }
  if [ "$scenario" != down ]; then
    wait_until 150 asked_for_download || fail "the update check did not ask for the download page"
  fi

  # Responsive while the check waits: the settings button opens SettingsWindow.
  kill -0 "$app_pid" 2>/dev/null || fail "the program died"
  eval "$(xdotool getwindowgeometry --shell "$main")"
  xdotool mousemove $((X + 903 + 33)) $((Y + 28)) click 1
  window_of_size "$app_pid" 560x368 50 > /dev/null || fail "SettingsWindow did not open while the site misbehaves"

  # The exit button ends the program within a few seconds, code 0.
  xdotool mousemove $((X + 1034 + 33)) $((Y + 28)) click 1
  for _ in $(seq 60); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$app_pid" 2>/dev/null && fail "the program did not end within 6 s of the exit button"
  code=0; wait "$app_pid" || code=$?
  app_pid=""
  [ "$code" = 0 ] || fail "exit code $code"

  kill "$stub_pid" 2>/dev/null || true
  wait "$stub_pid" 2>/dev/null || true
  stub_pid=""
  echo "site $scenario: ok"
done
echo "site faults end-to-end: ok"
