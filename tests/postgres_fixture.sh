#!/usr/bin/env bash
# The PostgreSQL server that the tests of one ctest run share (each test makes its own
# database on it). Never fails: when no server can start, the state file says why, and the
# tests that need it skip with that reason while the others run.
#   postgres_fixture.sh start STATE   starts a cluster in a fresh /tmp folder
#   postgres_fixture.sh stop STATE    stops it and removes the folder
set -uo pipefail
action=$1; state=$2
here=$(cd "$(dirname "$0")/.." && pwd)
case "$action" in
  start)
    dir=$(mktemp -d /tmp/tavrin-pg-XXXXXX)
    # The tests kill the dev server, never this database server: its own syncing to disk
    # would only slow them down.
    if url=$(PG_CLUSTER_OPTIONS="-c fsync=off -c full_page_writes=off" \
             bash "$here/scripts/pg-cluster.sh" start "$dir" 2>"$dir/why"); then
      printf 'url=%s\ndir=%s\n' "$url" "$dir" >"$state"
      echo "PostgreSQL for the tests: $url"
    else
      printf 'skip=%s\ndir=%s\n' "$(tr '\n' ' ' <"$dir/why")" "$dir" >"$state"
      echo "PostgreSQL tests will be skipped: $(cat "$dir/why")"
    fi
    ;;
  stop)
    [ -f "$state" ] || exit 0
    dir=$(sed -n 's/^dir=//p' "$state")
    if [ -n "$dir" ] && [ -d "$dir" ]; then
      bash "$here/scripts/pg-cluster.sh" stop "$dir"
      rm -rf "$dir"
    fi
    rm -f "$state"
    ;;
esac
exit 0
