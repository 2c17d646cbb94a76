#!/usr/bin/env bash
# Measures the CPU the window takes while nothing on screen changes: starts the game at
# 540 x 960 (no servers: the boot falls back to the category screen), waits for the menu, and
# prints its share of one core over 10 seconds. Run it under a display, e.g.
#   xvfb-run -a -s "-screen 0 1280x1024x24" bash tools/qa/idle_cpu.sh build/release
set -euo pipefail
BUILD=${1:-build/release}
SIZE=${2:-540x960}
DIR=$(mktemp -d)
trap 'kill "$GAME" 2>/dev/null || true; rm -rf "$DIR"' EXIT
NOWHERE=http://127.0.0.1:9
"$BUILD/tavrin" --assets "$BUILD/assets" --data-dir "$DIR/data" --screen "$SIZE" \
  --set content_base_url=$NOWHERE --set tracking_base_url=$NOWHERE --set geo_base_url=$NOWHERE >"$DIR/log" 2>&1 &
GAME=$!
sleep 6
ticks() { awk '{print $14 + $15}' "/proc/$GAME/stat"; }
HZ=$(getconf CLK_TCK)
t0=$(ticks)
sleep 10
t1=$(ticks)
grep -m1 "Window:" "$DIR/log" || true
awk -v d=$((t1 - t0)) -v hz="$HZ" 'BEGIN { printf "idle CPU: %.1f%% of one core over 10 s\n", 100 * d / hz / 10 }'
