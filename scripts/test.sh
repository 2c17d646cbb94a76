#!/usr/bin/env bash
# Builds the release preset and runs every test, then the window check under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/browser-deps.sh
JOBS=${JOBS:-$(nproc)}
cmake --preset release >/dev/null
cmake --build --preset release -j"$JOBS"
ctest --preset release -j"$JOBS" --timeout 300
if [ -f tests/xvfb/window_check.sh ]; then
  bash tests/xvfb/window_check.sh build/release
fi
