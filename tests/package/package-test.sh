#!/usr/bin/env bash
# The Debian package end to end on this machine: made by scripts/package,
# checked (contents, dependencies, lintian, the menu entry, the AppStream
# data, the service units), installed with dpkg, used by a new user (the
# program under Xvfb saves a picture into ~/.local/share/Mugsmith), the
# installed composer and site server run once each, the units' own command
# lines run as the services' user, then removed and purged, leaving nothing
# of the package but the user's pictures.
# Needs root (or sudo): it installs and purges the package and adds and
# removes a user. Refuses to run where mugsmith is already installed.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

fail() { echo "FAIL: $*" >&2; exit 1; }
step() { echo "package test ($SECONDS s): $*"; }

installed() { dpkg-query -W -f='${db:Status-Status}' mugsmith 2>/dev/null | grep -qv '^not-installed$'; }
if installed; then fail "mugsmith is installed on this machine; this test installs and purges it"; fi

work="$(mktemp -d)"
chmod 755 "$work"
user="mugpkg$$"
home="/home/$user"
pids=""
# dpkg waits for another dpkg or apt (install-deps of a parallel build) to
# finish instead of failing at once.
dpkg_run() {
  local out
  for _ in $(seq 180); do
    if out="$($SUDO dpkg "$@" 2>&1)"; then return 0; fi
    if ! grep -q 'lock' <<< "$out"; then printf '%s\n' "$out" >&2; return 1; fi
    sleep 1
  done
  printf '%s\n' "$out" >&2
  return 1
}
cleanup() {
  local pid
  for pid in $pids; do $SUDO kill "$pid" 2>/dev/null || true; done
  if installed; then dpkg_run --purge mugsmith || true; fi
  if getent passwd "$user" > /dev/null; then
    # Whatever the test user still runs was started by this test.
    for pid in $(ps -o pid= -u "$user" 2>/dev/null || true); do $SUDO kill "$pid" 2>/dev/null || true; done
    for _ in $(seq 50); do [ -z "$(ps -o pid= -u "$user" 2>/dev/null || true)" ] && break; sleep 0.1; done
    $SUDO userdel -r "$user" 2>/dev/null || echo "package test: could not remove the user $user" >&2
  fi
  $SUDO rm -rf "$work"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
# wait_http <url>: the URL answers 200 within 10 s.
wait_http() {
  for _ in $(seq 100); do
    [ "$(curl -s -o /dev/null -w '%{http_code}' --noproxy '*' "$1" || true)" = 200 ] && return 0
    sleep 0.1
  done
  return 1
}
# stop <pid>: SIGTERM, and the process ends with status 0 within 5 s.
stop() {
  $SUDO kill -TERM "$1"
  for _ in $(seq 50); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
  ! kill -0 "$1" 2>/dev/null || fail "process $1 did not end on SIGTERM"
  local status=0
  wait "$1" || status=$?
  [ "$status" = 0 ] || fail "process $1 ended with status $status on SIGTERM"
}

# ---- The package as built.
deb="$("$root/scripts/package")"
step "made $deb ($(du -h "$deb" | cut -f1))"
depends="$(dpkg-deb -f "$deb" Depends)"
for wanted in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libpng16-16 libjpeg62-turbo libcurl4 \
               libpcre2-8-0 libsqlite3-0 libpq5 libfontconfig1 libxcb1 libgif7 libimagequant0 libgfortran5 \
               fonts-wqy-microhei adduser; do
  grep -Eq "(^|, )${wanted//+/\\+}( |,|$)" <<< "$depends" || fail "Depends lacks $wanted: $depends"
done
[ "$(grep -o 'libcurl4' <<< "$depends" | wc -l)" = 1 ] || fail "Depends names libcurl4 more than once: $depends"
# Listed as: mode, owner, size, date, time, ./path[ -> target].
contents="$(dpkg-deb -c "$deb" | sed -E 's/^([^ ]+ +){5}\.//; s/ -> .*$//')"
for path in /usr/bin/mugsmith /usr/lib/mugsmith/mugsmith /usr/lib/mugsmith/mugsmith-clipboard \
            /usr/bin/mugsmith-compose /usr/bin/mugsmith-site \
            "/usr/share/mugsmith/starter/config/word1.txt" "/usr/share/mugsmith/starter/cache/face/开心/1.png" \
            "/usr/share/mugsmith/starter/cache/face/开心/7.gif" \
            "/usr/share/mugsmith/starter/cache/body/熊猫人/no face/1.png" \
            /usr/share/mugsmith/site-example/jzmd.txt /usr/share/mugsmith/site-example/download.html \
            /usr/share/applications/org.mugsmith.Mugsmith.desktop /usr/share/metainfo/org.mugsmith.Mugsmith.metainfo.xml \
            /usr/share/icons/hicolor/16x16/apps/org.mugsmith.Mugsmith.png \
            /usr/share/icons/hicolor/256x256/apps/org.mugsmith.Mugsmith.png \
            /usr/share/man/man1/mugsmith.1.gz /usr/share/doc/mugsmith/copyright /usr/share/doc/mugsmith/README.md.gz \
            /usr/lib/systemd/system/mugsmith-site.service /usr/lib/systemd/system/mugsmith-compose.service \
            /etc/default/mugsmith-site /etc/default/mugsmith-compose; do
  grep -qxF "$path" <<< "$contents" || fail "the package lacks $path"
done

step "lintian"
lintian_out="$(lintian --tag-display-limit 0 "$deb" 2>&1 || true)"
[ -z "$lintian_out" ] || printf '%s\n' "$lintian_out"
if grep -Eq '^[EW]: ' <<< "$lintian_out"; then fail "lintian reports errors or warnings"; fi

# ---- Installed.
# enabled_state <unit>: what systemctl says of it (it reads the unit files
# and their links, with or without a running systemd).
enabled_state() { systemctl is-enabled "$1" 2>/dev/null || true; }
units=(mugsmith-site.service mugsmith-compose.service)

step "dpkg -i"
dpkg_run -i "$deb" || fail "dpkg -i failed"
# Installed, the services are not enabled: none starts at the next boot.
for unit in "${units[@]}"; do
  [ "$(enabled_state "$unit")" = disabled ] || fail "$unit is $(enabled_state "$unit") after installing, not disabled"
done
wants="$(find /etc/systemd/system -name 'mugsmith-*' 2>/dev/null || true)"
[ -z "$wants" ] || fail "installing made links to the units: $wants"
# Installing again (as an upgrade does) keeps what the admin chose: one
# unit enabled, the other not. The enabled one stays so through removal
# and purging, which must take its links too.
$SUDO systemctl enable mugsmith-site.service 2>/dev/null || fail "systemctl enable mugsmith-site.service"
dpkg_run -i "$deb" || fail "dpkg -i over the installed package failed"
[ "$(enabled_state mugsmith-site.service)" = enabled ] || fail "installing again disabled mugsmith-site.service"
[ "$(enabled_state mugsmith-compose.service)" = disabled ] || fail "installing again enabled mugsmith-compose.service"
pkg_files="$(dpkg -L mugsmith)"
[ "$(readlink -f /usr/bin/mugsmith)" = /usr/lib/mugsmith/mugsmith ] || fail "/usr/bin/mugsmith does not lead to the program"
desktop-file-validate /usr/share/applications/org.mugsmith.Mugsmith.desktop || fail "desktop-file-validate"
appstreamcli validate --no-net /usr/share/metainfo/org.mugsmith.Mugsmith.metainfo.xml > "$work/appstream.log" 2>&1 ||
  { cat "$work/appstream.log"; fail "appstreamcli validate"; }
# verify works without a running systemd; it also checks that the units'
# programs exist.
verify_out="$(systemd-analyze verify --man=no /usr/lib/systemd/system/mugsmith-site.service \
  /usr/lib/systemd/system/mugsmith-compose.service 2>&1)" || { printf '%s\n' "$verify_out"; fail "systemd-analyze verify"; }
if grep -i 'mugsmith' <<< "$verify_out"; then fail "systemd-analyze verify has remarks on the units"; fi
IFS=: read -r _ _ service_uid _ _ _ service_shell <<< "$(getent passwd mugsmith)" || fail "no user mugsmith"
[ "$service_uid" -lt 1000 ] && [[ "$service_shell" == */nologin ]] || fail "mugsmith is not a system user without login"

# ---- A new user's desktop session.
step "a new user's first start"
$SUDO useradd -m -s /bin/bash "$user"
cp "$root/tests/package/desktop-session.sh" "$root/tests/e2e/common.bash" "$work/"
chmod 644 "$work/common.bash"
# "${as_user[@]}" COMMAND: as that user with a fresh environment. A
# command, not a function, so that $! of one started in the background is
# the command's own process (setpriv and env exec it).
as_user=($SUDO setpriv --reuid "$user" --regid "$user" --init-groups
         env -i HOME="$home" PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8)
"${as_user[@]}" bash "$work/desktop-session.sh" "$work/common.bash" || fail "the desktop session"
saved="$home/.local/share/Mugsmith/cache/My picture/默认图库/1.jpg"
[ -f "$saved" ] || fail "no saved picture at $saved"
[ ! -e /usr/lib/mugsmith/config ] && [ ! -e /usr/lib/mugsmith/cache ] || fail "the program wrote into /usr/lib/mugsmith"

step "the installed composer"
"${as_user[@]}" mugsmith-compose --body "/usr/share/mugsmith/starter/cache/body/熊猫人/no face/1.png" \
  --face /usr/share/mugsmith/starter/cache/face/开心/1.png --top "我就静静地看着你" -o hello.jpg --out-dir "$home" ||
  fail "mugsmith-compose"
[ "$(identify -format '%m %w %h' "$home/hello.jpg")" = "JPEG 400 400" ] || fail "the composer's picture is not a 400 x 400 JPEG"

step "the installed site server"
"${as_user[@]}" cp -r /usr/share/mugsmith/site-example "$home/site"
"${as_user[@]}" mugsmith-site --port 0 --data "$home/site" > "$work/site.log" 2>&1 &
site_pid=$!; pids="$pids $site_pid"
for _ in $(seq 100); do grep -q '^listening on' "$work/site.log" && break; sleep 0.1; done
site_port="$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/site.log")"
[ -n "$site_port" ] || { cat "$work/site.log"; fail "mugsmith-site did not listen"; }
wait_http "http://127.0.0.1:$site_port/download.html" || fail "mugsmith-site does not serve download.html"
wait_http "http://127.0.0.1:$site_port/count1/count.asp?id=1&sx=1" || fail "mugsmith-site does not count a use"
stop "$site_pid"
[ -f "$home/site/site.sqlite" ] || fail "mugsmith-site kept no counts"

# ---- The service units' own command lines, as the services' user with
# their settings (systemd itself need not run here). The state folder that
# systemd would make is made by hand.
# unit_command <unit> <key>: the command of ExecStart= or ExecStartPre=,
# with systemd's "$$" made "$" (the rest is left to the shell, as systemd
# substitutes ${NAME} from the environment file).
unit_command() { sed -n "s/^$2=//p" "/usr/lib/systemd/system/$1" | sed 's/\$\$/$/g'; }
# unit_run <unit> <key> <settings>...: sets unit_run to that command as the
# user mugsmith, with /etc/default/<unit's name> and then the settings
# given; run as "${unit_run[@]}".
unit_run() {
  local unit="$1" key="$2"; shift 2
  # shellcheck disable=SC2207
  unit_run=($SUDO setpriv --reuid mugsmith --regid mugsmith --init-groups env -i PATH=/usr/bin:/bin
            $(grep -E '^[A-Z_]+=' "/etc/default/${unit%.service}") "$@" bash -c "exec $(unit_command "$unit" "$key")")
}
step "mugsmith-site.service's commands"
state="$work/state/mugsmith-site"
$SUDO mkdir -p "$state"
$SUDO chown mugsmith:mugsmith "$state"
port="$(free_port)"
unit_run mugsmith-site.service ExecStartPre DATA="$state"
"${unit_run[@]}" || fail "the site unit's ExecStartPre"
[ -f "$state/jzmd.txt" ] || fail "the site unit did not lay the example site into its data folder"
unit_run mugsmith-site.service ExecStart DATA="$state" PORT="$port"
"${unit_run[@]}" > "$work/site-unit.log" 2>&1 &
unit_pid=$!; pids="$pids $unit_pid"
wait_http "http://127.0.0.1:$port/jzmd.txt" || { cat "$work/site-unit.log"; fail "the site unit's server does not answer"; }
wait_http "http://127.0.0.1:$port/count1/count.asp?id=1&sx=1" || fail "the site unit's server does not count a use"
stop "$unit_pid"
[ -f "$state/site.sqlite" ] || fail "the site unit's server kept no counts in its data folder"

# The composer's usage names --serve once it has the web service (status
# 2 with pipefail would hide grep's answer, hence the capture).
compose_usage="$(mugsmith-compose 2>&1 < /dev/null || true)"
if grep -q -- '--serve' <<< "$compose_usage"; then
  step "mugsmith-compose.service's command"
  state="$work/state/mugsmith-compose"
  $SUDO mkdir -p "$state"
  $SUDO chown mugsmith:mugsmith "$state"
  port="$(free_port)"
  unit_run mugsmith-compose.service ExecStart PORT="$port" HOME="$state" XDG_CACHE_HOME="$state/cache" \
    QT_QPA_PLATFORM=offscreen
  "${unit_run[@]}" > "$work/compose-unit.log" 2>&1 &
  unit_pid=$!; pids="$pids $unit_pid"
  wait_http "http://127.0.0.1:$port/v1/health" || { cat "$work/compose-unit.log"; fail "the composer unit's service does not answer"; }
  curl -fsS --noproxy '*' "http://127.0.0.1:$port/v1/assets" |
    python3 -c 'import json, sys; sys.exit(not any(c.get("category") == "开心" for c in json.load(sys.stdin)["faces"]))' ||
    fail "the composer unit's service does not offer the starter pack's faces"
  stop "$unit_pid"
else
  step "mugsmith-compose has no --serve yet: its unit's command is not run"
fi

# ---- Removed, then purged.
step "dpkg -r"
dpkg_run -r mugsmith || fail "dpkg -r failed"
left=""
while IFS= read -r path; do
  case "$path" in /etc/default/mugsmith-*) continue ;; esac  # settings stay until purged
  if [ -e "$path" ] && [ ! -d "$path" ] || [ -L "$path" ]; then left="$left $path"; fi
  case "$path" in /usr/lib/mugsmith|/usr/share/mugsmith|/usr/share/doc/mugsmith) [ -e "$path" ] && left="$left $path" ;; esac
done <<< "$pkg_files"
[ -z "$left" ] || fail "left after dpkg -r:$left"
step "dpkg -P"
dpkg_run -P mugsmith || fail "dpkg -P failed"
! getent passwd mugsmith > /dev/null || fail "the services' user is left after purging"
stray="$(find /etc /usr /var/lib /run -iname '*mugsmith*' 2>/dev/null || true)"
[ -z "$stray" ] || fail "left after purging: $stray"
[ -f "$saved" ] || fail "purging took the user's picture"

step "ok"
