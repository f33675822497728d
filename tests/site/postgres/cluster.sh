#!/usr/bin/env bash
# A throw-away PostgreSQL cluster for the site tests: a temporary folder with
# the data and the server's Unix socket, no TCP port. Run as root, the server
# runs as the postgres user (it refuses to run as root).
#   cluster.sh create STATE    initdb and start; STATE then holds the folder
#   cluster.sh remove STATE    stop at once and delete it all (no-op without STATE)
#   cluster.sh stop|start|restart STATE
#                              as an operator would: a fast shutdown, a start
set -euo pipefail
action=$1
state=$2

bin="$(pg_config --bindir 2>/dev/null || true)"
if [ ! -x "$bin/pg_ctl" ]; then bin="$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)"; fi
if [ ! -x "$bin/pg_ctl" ]; then echo "cluster.sh: no PostgreSQL server found (scripts/install-deps installs it)" >&2; exit 1; fi

as_owner() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

pg_ctl_in() {
  local dir=$1
  shift
  as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 30 \
    -o "-c listen_addresses='' -c unix_socket_directories='$dir'" "$@"
}

case "$action" in
  create)
    # A cluster left over by a run that was cut off goes first.
    if [ -f "$state" ]; then bash "$0" remove "$state"; fi
    dir="$(mktemp -d /tmp/mugsmith-pg.XXXXXX)"
    # Written first, so that remove cleans up after a create that failed.
    echo "$dir" >"$state"
    if [ "$(id -u)" -eq 0 ]; then chown postgres: "$dir"; fi
    as_owner "$bin/initdb" -D "$dir/data" -U postgres -A trust -E UTF8 --locale=C -N >"$dir/initdb.log" 2>&1 ||
      { cat "$dir/initdb.log" >&2; exit 1; }
    pg_ctl_in "$dir" start >/dev/null || { cat "$dir/server.log" >&2; exit 1; }
    ;;
  remove)
    [ -f "$state" ] || exit 0
    dir="$(cat "$state")"
    case "$dir" in /tmp/mugsmith-pg.*) ;; *) echo "cluster.sh: unexpected folder '$dir' in $state" >&2; exit 1 ;; esac
    if [ -f "$dir/data/postmaster.pid" ]; then as_owner "$bin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null || true; fi
    rm -rf "$dir" "$state"
    ;;
  stop | restart)
    pg_ctl_in "$(cat "$state")" -m fast "$action" >/dev/null
    ;;
  start)
    pg_ctl_in "$(cat "$state")" start >/dev/null
    ;;
  *)
    echo "usage: cluster.sh create|remove|stop|start|restart STATE" >&2
    exit 2
    ;;
esac
