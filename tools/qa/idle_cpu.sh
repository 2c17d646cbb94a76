#!/usr/bin/env bash
# Measures the CPU the window takes while nothing on screen changes: starts the game at
# 540 x 960 (no servers: the boot falls back to the category screen), waits for the menu, and
# prints its share of one core over 10 seconds. With a third argument the catalogue holds that
# many categories (two levels each) instead of the sample one. Run it under a display, e.g.
#   xvfb-run -a -s "-screen 0 1280x1024x24" bash tools/qa/idle_cpu.sh build/release 540x960 1000
set -euo pipefail
BUILD=${1:-build/release}
SIZE=${2:-540x960}
CATEGORIES=${3:-}
DIR=$(mktemp -d)
GAME=
trap 'if [ -n "$GAME" ]; then kill "$GAME" 2>/dev/null || true; fi; rm -rf "$DIR"' EXIT
NOWHERE=http://127.0.0.1:9
ASSETS="$BUILD/assets"
if [ -n "$CATEGORIES" ]; then
  cp -rL "$BUILD/assets" "$DIR/assets"
  ASSETS="$DIR/assets"
  awk -v n="$CATEGORIES" 'BEGIN { for (c = 1; c <= n; c++) printf "%s{\"id\":%d,\"imageName\":\"city\",\"price\":%d}", (c > 1 ? "\n" : ""), c, (c % 2 ? 0 : 5) }' \
    >"$ASSETS/catalogue/categories.txt"
  awk -v n="$CATEGORIES" 'BEGIN { for (l = 1; l <= 2 * n; l++) printf "%s{\"id\":%d,\"category_id\":%d,\"url1\":\"a.png\",\"url2\":\"b.png\",\"points\":[]}", (l > 1 ? "\n" : ""), l, int((l + 1) / 2) }' \
    >"$ASSETS/catalogue/levels.txt"
fi
"$BUILD/tavrin" --assets "$ASSETS" --data-dir "$DIR/data" --screen "$SIZE" \
  --set content_base_url=$NOWHERE --set tracking_base_url=$NOWHERE --set geo_base_url=$NOWHERE >"$DIR/log" 2>&1 &
GAME=$!
sleep 6
ticks() { awk '{print $14 + $15}' "/proc/$GAME/stat"; }
HZ=$(getconf CLK_TCK)
t0=$(ticks)
sleep 10
t1=$(ticks)
grep -m1 "Window:" "$DIR/log" || true
[ -n "$CATEGORIES" ] && echo "catalogue: $CATEGORIES categories"
awk -v d=$((t1 - t0)) -v hz="$HZ" 'BEGIN { printf "idle CPU: %.1f%% of one core over 10 s\n", 100 * d / hz / 10 }'
