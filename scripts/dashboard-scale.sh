#!/usr/bin/env bash
# The reading side at scale, by hand (not part of CI: a run at 10M sessions takes a long
# while): for each size, tavrin-bulkload fills SQLite and a throw-away PostgreSQL with that
# many sessions over a 12,800-level catalogue; the server then draws /dashboard pages nobody
# asked for before (so none comes from the cache): the default page, three categories, and
# date ranges of a day, a week of one version, a month across a month's edge and a quarter;
# its peak memory is read for each, and tavrin-loadgen times inserts alone and while 4
# dashboards load (ROUNDS times each, taking turns). With BASE_BUILD (the build folder of an
# older server, with its own tavrin-bulkload), the same is measured for that server in the
# same run, on a database its own loader filled; this server then brings that database up to
# date (timed) and draws its first page.
#   bash scripts/dashboard-scale.sh [BUILD_DIR] [SIZES...]       e.g. build/release 10000 1000000
#   BASE_BUILD=/path/to/old/build/release ROUNDS=3 bash scripts/dashboard-scale.sh build/release 10000
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build/release}")
shift || true
sizes=("${@:-10000 1000000}")
[ $# -eq 0 ] && sizes=(10000 1000000)
for tool in tavrin-devserver tavrin-loadgen tavrin-bulkload; do
  [ -x "$build/$tool" ] || { echo "no $build/$tool: build the release preset first" >&2; exit 1; }
done
dir=$(mktemp -d /tmp/tavrin-scale-XXXXXX)
chmod 755 "$dir"
trap 'bash scripts/pg-cluster.sh stop "$dir/pg" >/dev/null 2>&1 || true; rm -rf "$dir"' EXIT
url=$(bash scripts/pg-cluster.sh start "$dir/pg")
mkdir -p "$dir/content"
# The studio's token for the servers started here (and tavrin-loadgen), made up for the run.
export TAVRIN_STUDIO_TOKEN=${TAVRIN_STUDIO_TOKEN:-scale-$(od -An -N8 -tx8 /dev/urandom | tr -d ' ')}

# Starts SERVER on DB with the catalogue; sets $pid and $port.
start() {
  local began
  began=$(date +%s.%N)
  rm -f "$dir/port"
  "$1" --port 0 --port-file "$dir/port" --content "$dir/content" --catalogue "$dir/catalogue" --db "$2" \
    2>"$dir/server.log" >/dev/null &
  pid=$!
  for _ in $(seq 1 3000); do [ -s "$dir/port" ] && break; sleep 0.1; done
  port=$(cat "$dir/port")
  started_in=$(echo "$(date +%s.%N) - $began" | bc)
}
stop() { kill "$pid"; wait "$pid" 2>/dev/null || true; }

# Draws PATH once; prints seconds and the server's peak memory over its resting size (MB).
view() {
  local rest
  echo 5 >"/proc/$pid/clear_refs"  # the peak starts again from now
  rest=$(awk '/VmRSS/ {print $2}' "/proc/$pid/status")
  local t
  t=$(curl -s -o /dev/null --max-time "${VIEW_LIMIT:-300}" -H "Authorization: Bearer $TAVRIN_STUDIO_TOKEN" \
    -w '%{time_total} s (%{http_code})' "http://127.0.0.1:$port$1" || echo "cut")
  local peak
  peak=$(awk '/VmHWM/ {print $2}' "/proc/$pid/status")
  echo "$t, $(((peak - rest) / 1024)) MB over $((rest / 1024)) MB"
}

measure() {  # LABEL SERVER DB
  start "$2" "$3"
  echo "  $1: /dashboard $(view /dashboard)"
  for c in 2 3 4; do echo "  $1: /dashboard?category=$c $(view "/dashboard?category=$c")"; done
  echo "  $1: a day: $(view "/dashboard?from=2026-01-20&to=2026-01-20")"
  echo "  $1: a week of one version: $(view "/dashboard?from=2026-01-05&to=2026-01-12&version=1")"
  echo "  $1: a month across a month's edge: $(view "/dashboard?from=2026-01-15&to=2026-02-14&category=2")"
  echo "  $1: a quarter: $(view "/dashboard?from=2026-01-01&to=2026-03-31&category=3")"
  stop
}

inserts() {  # LABEL SERVER DB
  for d in $(for _ in $(seq 1 "${ROUNDS:-1}"); do echo 0 4; done); do
    "$build/tavrin-loadgen" --server "$2" --db "$3" --keep --catalogue "$dir/catalogue" --players 400 --levels 5 \
      --threads 16 --dashboards "$d" --max-seconds 120 --work "$dir/load" | sed "s/^/  $1 ($d dashboards): /" | grep -v players
  done
}

for n in "${sizes[@]}"; do
  echo "== $n sessions"
  psql -q "$url" -c "CREATE DATABASE s$n" -c "CREATE DATABASE p$n" >/dev/null
  pg=${url%/postgres}/s$n
  plainpg=${url%/postgres}/p$n
  for db in "$dir/s$n.db" "$pg"; do
    name=$([ "${db#postgres}" = "$db" ] && echo sqlite || echo postgresql)
    echo "  $name: $("$build/tavrin-bulkload" --db "$db" --sessions "$n" --catalogue "$dir/catalogue" 2>/dev/null)"
    measure "$name" "$build/tavrin-devserver" "$db"
    inserts "$name" "$build/tavrin-devserver" "$db"
  done
  if [ -n "${BASE_BUILD:-}" ]; then
    for db in "$dir/p$n.db" "$plainpg"; do
      name=$([ "${db#postgres}" = "$db" ] && echo sqlite || echo postgresql)
      "$BASE_BUILD/tavrin-bulkload" --db "$db" --sessions "$n" --catalogue "$dir/catalogue" >/dev/null 2>&1
      measure "$name, older server" "$BASE_BUILD/tavrin-devserver" "$db"
      inserts "$name, older server" "$BASE_BUILD/tavrin-devserver" "$db"
      # The same database brought up to date by this server.
      start "$build/tavrin-devserver" "$db"
      echo "  $name, brought up to date in ${started_in} s: /dashboard $(view /dashboard)"
      echo "  $name, brought up to date: a month $(view "/dashboard?from=2026-01-15&to=2026-02-14")"
      stop
    done
  fi
  rm -f "$dir"/*.db*
done
