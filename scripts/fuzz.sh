#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for the given number of seconds, from
# its seeds (fuzz/seeds/NAME) and with its dictionary (fuzz/NAME.dict) when it has them.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_EACH=${1:-30}
JOBS=${JOBS:-$(nproc)}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"$JOBS" --target fuzz_all
shopt -s nullglob
for target in build/fuzz/fuzz/*_fuzz; do
  name=$(basename "$target")
  corpus=build/fuzz/corpus/$name
  mkdir -p "$corpus"
  if [ -d "fuzz/seeds/$name" ]; then cp -n fuzz/seeds/"$name"/* "$corpus"/ 2>/dev/null || true; fi
  options=(-max_total_time="$SECONDS_EACH" -rss_limit_mb=2048 -print_final_stats=1)
  if [ -f "fuzz/$name.dict" ]; then options+=(-dict="fuzz/$name.dict"); fi
  echo "-- $name for ${SECONDS_EACH}s"
  "$target" "${options[@]}" "$corpus" 2>&1 | tail -n 3
done
