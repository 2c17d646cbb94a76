#!/usr/bin/env bash
# Load on the dev server, on loopback only: simulated players against SQLite and a throw-away
# PostgreSQL server side by side, then the same with the server killed (SIGKILL) halfway and
# restarted, then PostgreSQL stopped for 10 s in the middle of a run while 200 connections send a
# byte a second, checking each time that every acknowledged session is stored. Bounded in count
# and time.
#   bash scripts/load-test.sh [BUILD_DIR] [PLAYERS] [THREADS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
players=${2:-1000}
threads=${3:-16}
for tool in tavrin-devserver tavrin-loadgen; do
  [ -x "$build/$tool" ] || { echo "no $build/$tool: build the release preset first" >&2; exit 1; }
done
dir=$(mktemp -d /tmp/tavrin-load-XXXXXX)
trap 'bash scripts/pg-cluster.sh stop "$dir"; rm -rf "$dir"' EXIT
url=$(bash scripts/pg-cluster.sh start "$dir")
run() {
  "$build/tavrin-loadgen" --server "$build/tavrin-devserver" --db sqlite --db "$url" \
    --players "$players" --levels 5 --threads "$threads" --max-seconds 120 "$@"
}
echo "== both databases"
run
echo "== both databases, the server killed halfway"
run --kill-halfway
echo "== PostgreSQL stopped for 10 s a third of the way through, 200 slow connections"
"$build/tavrin-loadgen" --server "$build/tavrin-devserver" --db "$url" \
  --players "$players" --levels 5 --threads "$threads" --max-seconds 120 \
  --outage 10 --pg-dir "$dir" --slow 200
