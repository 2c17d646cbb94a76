#!/usr/bin/env bash
# Builds the game, makes its sample content, starts the local dev server on a free loopback
# port and opens the game in a window pointed at it. The server stops when the window closes.
set -euo pipefail
cd "$(dirname "$0")/.."
# --web: the game's web build served by the dev server at /play, for a browser (a phone's on
# the same machine, or any browser here); the server runs until Ctrl-C.
WEB=0
if [ "${1:-}" = "--web" ]; then WEB=1; shift; fi
if [ $WEB -eq 0 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ "${1:-}" != "--headless" ]; then
  echo "There is no display to open the game's window on (DISPLAY is not set)."
  echo "Run it without a window instead, steered by JSON commands on stdin:"
  echo "  bash scripts/play.sh --headless"
  echo "or directly: build/release/tavrin --headless --driver"
  exit 3
fi
bash scripts/install-deps.sh
JOBS=${JOBS:-$(nproc)}
cmake --preset release >/dev/null
cmake --build --preset release -j"$JOBS" --target tavrin tavrin-devserver sample_content
if [ $WEB -eq 1 ]; then
  cmake --build --preset release -j"$JOBS" --target tavrin-artgen  # the page's icons
  bash scripts/web-deps.sh
  bash scripts/web-libs.sh
  cmake --preset web >/dev/null
  cmake --build --preset web --target tavrin_web_page
fi


RUN=build/release/run
PLAY=()
[ $WEB -eq 1 ] && PLAY=(--play build/web/play)
mkdir -p "$RUN"
rm -f "$RUN/devserver.port"
# The studio's pages (/studio, /dashboard, /sessions, /control) need a token: the one in the
# environment, else one made for this machine and kept in the run folder, readable by its owner.
if [ -z "${TAVRIN_STUDIO_TOKEN:-}" ]; then
  if [ ! -s "$RUN/studio-token" ]; then
    (umask 077; head -c 24 /dev/urandom | od -An -tx1 | tr -d ' \n' >"$RUN/studio-token")
  fi
  TAVRIN_STUDIO_TOKEN=$(cat "$RUN/studio-token")
fi
export TAVRIN_STUDIO_TOKEN
build/release/tavrin-devserver --port 0 --port-file "$RUN/devserver.port" \
  --content build/release/content/pictures --catalogue build/release/content \
  --db "$RUN/devserver.sqlite" "${PLAY[@]}" >"$RUN/devserver.log" 2>&1 &
SERVER=$!
trap 'kill "$SERVER" 2>/dev/null || true; wait "$SERVER" 2>/dev/null || true' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
for _ in $(seq 1 100); do
  [ -s "$RUN/devserver.port" ] && break
  kill -0 "$SERVER" 2>/dev/null || { echo "the dev server did not start:"; cat "$RUN/devserver.log"; exit 1; }
  sleep 0.05
done
[ -s "$RUN/devserver.port" ] || { echo "the dev server did not start in time"; exit 1; }
BASE="http://127.0.0.1:$(cat "$RUN/devserver.port")"
echo "dev server at $BASE (sessions: $BASE/sessions, levels: $BASE/dashboard, editor: $BASE/studio)"
if [ -s "$RUN/studio-token" ] && [ "$TAVRIN_STUDIO_TOKEN" = "$(cat "$RUN/studio-token")" ]; then
  echo "the studio's pages ask for the token in $RUN/studio-token (log in at $BASE/login)"
else
  echo "the studio's pages ask for the token in TAVRIN_STUDIO_TOKEN (log in at $BASE/login)"
fi
if [ $WEB -eq 1 ]; then
  echo "the game in a browser: $BASE/play/  (Ctrl-C stops the server)"
  wait "$SERVER"
  exit $?
fi

ARGS=(--assets build/release/assets --data-dir "$RUN/data"
      --set "content_base_url=$BASE" --set "tracking_base_url=$BASE" --set "geo_base_url=$BASE")
if [ "${1:-}" = "--headless" ]; then
  shift
  build/release/tavrin --headless --driver "${ARGS[@]}" "$@"
else
  build/release/tavrin "${ARGS[@]}" "$@"
fi
