#!/usr/bin/env bash
# A throw-away PostgreSQL server for tests and load runs, from Debian's postgresql package:
#   pg-cluster.sh start DIR   makes a cluster in DIR, starts it on a free 127.0.0.1 port and
#                             prints its address (postgresql://tavrin@127.0.0.1:PORT/postgres)
#   pg-cluster.sh stop DIR    stops it (DIR is left for the caller to remove)
#   pg-cluster.sh resume DIR  starts a stopped one again on the same port (an outage's end)
# PG_CLUSTER_OPTIONS adds server settings ("-c name=value ..."). DIR's parent folders must be
# open to other users (as /tmp is).
# PostgreSQL refuses to run as root, so as root the cluster belongs to and runs as "nobody".
set -euo pipefail
action=${1:-}; dir=${2:-}
[ -n "$action" ] && [ -n "$dir" ] || { echo "usage: $0 start|stop|resume DIR" >&2; exit 2; }

bin=${PG_BIN:-}
if [ -z "$bin" ]; then
  bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1 || true)
fi
if [ -z "$bin" ] || [ ! -x "$bin/initdb" ]; then
  echo "no PostgreSQL server programs (initdb, pg_ctl): install Debian's postgresql package" >&2
  exit 3
fi

as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u nobody -- "$@"
  else
    "$@"
  fi
}

case "$action" in
  start)
    mkdir -p "$dir"
    [ "$(id -u)" -eq 0 ] && chown nobody "$dir"
    as_owner "$bin/initdb" -D "$dir/data" -U tavrin --auth=trust -E UTF8 --no-locale \
      --no-sync >"$dir/initdb.log" 2>&1 || { echo "initdb failed: $(tail -n 3 "$dir/initdb.log")" >&2; exit 4; }
    for attempt in 1 2 3; do
      port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
      settings="-c listen_addresses=127.0.0.1 -p $port -k $dir -c max_connections=200 ${PG_CLUSTER_OPTIONS:-}"
      if as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 30 -o "$settings" start >/dev/null 2>&1; then
        printf '%s\n' "$settings" >"$dir/settings"
        echo "postgresql://tavrin@127.0.0.1:$port/postgres"
        exit 0
      fi
    done
    echo "the PostgreSQL server did not start: $(tail -n 3 "$dir/server.log" 2>/dev/null)" >&2
    exit 5
    ;;
  stop)
    [ -d "$dir/data" ] || exit 0
    as_owner "$bin/pg_ctl" -D "$dir/data" -m fast -w -t 30 stop >/dev/null 2>&1 || true
    ;;
  resume)
    [ -f "$dir/settings" ] || { echo "no cluster was started in $dir" >&2; exit 2; }
    as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 30 -o "$(cat "$dir/settings")" start \
      >/dev/null 2>&1 || { echo "the PostgreSQL server did not start again: $(tail -n 3 "$dir/server.log")" >&2; exit 5; }
    ;;
  *) echo "usage: $0 start|stop|resume DIR" >&2; exit 2 ;;
esac
