#!/usr/bin/env bash
# The web build from Debian's sources to the browser test: the toolchain and the libraries
# (built once, kept under build/web), the page, the engine check in node, then a level played
# by touch in headless Chromium against the desktop build's dev server and sample content.
#   usage: scripts/web-test.sh [desktop build folder]   (default build/release; it must hold
#          tavrin-devserver and the sample content: cmake --build ... --target sample_content)
set -euo pipefail
cd "$(dirname "$0")/.."
desktop=$(cd "${1:-build/release}" && pwd)
[ -x "$desktop/tavrin-devserver" ] && [ -f "$desktop/assets/settings.json" ] || {
  echo "error: $desktop lacks tavrin-devserver or the sample content (build the sample_content target)" >&2
  exit 1
}
start=$SECONDS
bash scripts/web-deps.sh
bash scripts/browser-deps.sh
jobs=${JOBS:-6}
TAVRIN_JOBS=$jobs bash scripts/web-libs.sh
echo "web-test: libraries ready after $((SECONDS - start)) s"
cmake --preset web -DTAVRIN_WEB_ASSETS="$desktop/assets" >/dev/null
cmake --build --preset web -j"$jobs"
ctest --preset web
(cd tests/browser && TAVRIN_BUILD="$desktop" node --test tests/web_game.test.js)
echo "web-test: passed in $((SECONDS - start)) s"
