#!/usr/bin/env bash
# Builds the release preset and runs every test, then the window check under Xvfb (with the
# renderer SDL picks, then with its software renderer).
# TAVRIN_PRESET picks another configure/build/test preset (CI uses "ci": release with
# warnings as errors).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/browser-deps.sh
JOBS=${JOBS:-$(nproc)}
PRESET=${TAVRIN_PRESET:-release}
cmake --preset "$PRESET" >/dev/null
cmake --build --preset "$PRESET" -j"$JOBS"
ctest --preset "$PRESET" -j"$JOBS" --timeout 300
if [ -f tests/xvfb/window_check.sh ]; then
  bash tests/xvfb/window_check.sh "build/$PRESET"
  # Again on SDL's software renderer, where the renderer blends steady pictures itself.
  SDL_RENDER_DRIVER=software bash tests/xvfb/window_check.sh "build/$PRESET"
fi
