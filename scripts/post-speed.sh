#!/usr/bin/env bash
# Posts on PostgreSQL, this server against older ones in the same run: each server gets a
# fresh database of its own in one throw-away PostgreSQL (fsync on) and tavrin-loadgen posts
# players x 5 levels x 2 posts by 16 threads, alone and while 4 dashboards load; two rounds,
# the servers taking turns. By hand: not part of CI.
#   bash scripts/post-speed.sh BUILD_DIR [OLDER_SERVER...]    e.g. build/release /tmp/old/tavrin-devserver
# PLAYERS (500 by default) sets the players of each run.
set -euo pipefail
build=${1:-build/release}
shift || true
servers=("$@" "$build/tavrin-devserver")
players=${PLAYERS:-500}
for tool in tavrin-devserver tavrin-loadgen tavrin-bulkload; do
  [ -x "$build/$tool" ] || { echo "no $build/$tool: build the release preset first" >&2; exit 1; }
done
dir=$(mktemp -d /tmp/tavrin-posts-XXXXXX)
chmod 755 "$dir"
trap 'bash scripts/pg-cluster.sh stop "$dir/pg" >/dev/null 2>&1 || true; rm -rf "$dir"' EXIT
url=$(bash scripts/pg-cluster.sh start "$dir/pg")
# A catalogue for the dashboards (its sessions, in a file of their own, are not used).
"$build/tavrin-bulkload" --db "$dir/catalogue.db" --sessions 1000 --catalogue "$dir/catalogue" >/dev/null 2>&1
for i in "${!servers[@]}"; do psql -q "$url" -c "CREATE DATABASE server$i" >/dev/null; done
for round in 1 2; do
  for i in "${!servers[@]}"; do
    for d in 0 4; do
      "$build/tavrin-loadgen" --server "${servers[$i]}" --db "${url%/*}/server$i" --catalogue "$dir/catalogue" \
        --players "$players" --levels 5 --threads 16 --dashboards "$d" --max-seconds 120 \
        --server-arg --db-pool --server-arg 16 --work "$dir/load" |
        sed "s|^|round $round, ${servers[$i]} ($d dashboards): |"
    done
  done
done
