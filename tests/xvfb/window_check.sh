#!/usr/bin/env bash
# Checks the window front end under Xvfb: runs the game with its driver port, steps 90
# frames, takes a screenshot, checks it is not blank and that regions are drawn, checks that
# the port refuses clients without its token, quits and expects exit code 0. Without options it checks the game's own assets, then a fixed scene
# (tests/xvfb/scene) whose colours and clipping it knows exactly.
#   bash tests/xvfb/window_check.sh BUILD_DIR [--assets DIR] [--region REGION]...
# With --assets or --region it checks that one run only (regions: see window_check.py).
set -u

if [ $# -lt 1 ]; then
  echo "usage: bash tests/xvfb/window_check.sh BUILD_DIR [--assets DIR] [--region REGION]..." >&2
  exit 2
fi
build_dir=$1
shift
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
game="$build_dir/tavrin"
helper="$here/window_check.py"

custom_assets=""
custom_regions=()
while [ $# -gt 0 ]; do
  case $1 in
    --assets) custom_assets=${2:?--assets needs a folder}; shift 2 ;;
    --region) custom_regions+=("${2:?--region needs X,Y,W,H and a check}"); shift 2 ;;
    *) echo "window_check: unknown argument $1" >&2; exit 2 ;;
  esac
done

[ -x "$game" ] || { echo "window_check: no game at $game" >&2; exit 2; }
command -v Xvfb >/dev/null || { echo "window_check: Xvfb is not installed" >&2; exit 2; }
command -v python3 >/dev/null || { echo "window_check: python3 is not installed" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/tavrin-window-check.XXXXXX")
xvfb_pid=""
game_pid=""

# Stops whatever is still running, on every way out.
cleanup() {
  if [ -n "$game_pid" ] && kill -0 "$game_pid" 2>/dev/null; then
    kill "$game_pid" 2>/dev/null
    for _ in $(seq 50); do kill -0 "$game_pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$game_pid" 2>/dev/null
  fi
  if [ -n "$xvfb_pid" ] && kill -0 "$xvfb_pid" 2>/dev/null; then
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

fail() {
  echo "window_check: $*" >&2
  if [ -s "$work/game.log" ]; then
    echo "---- game output" >&2
    tail -n 40 "$work/game.log" >&2
  fi
  exit 1
}

# Xvfb picks a free display itself and writes its number once it takes clients.
: >"$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || break
  sleep 0.1
done
[ -s "$work/display" ] || { cat "$work/xvfb.log" >&2; fail "Xvfb did not start"; }
export DISPLAY=":$(tr -d '[:space:]' <"$work/display")"
unset WAYLAND_DISPLAY

# One run: start the game, step, screenshot, check, quit, expect 0.
#   run NAME ASSETS_DIR REGION...
run() {
  local name=$1 assets=$2
  shift 2
  local port shot="$work/$name.png"
  port=$(python3 "$helper" port) || fail "no free port"
  rm -rf "$work/data"
  "$game" --driver-port "$port" --data-dir "$work/data" --assets "$assets" \
    --set content_base_url=http://127.0.0.1:9 --set tracking_base_url=http://127.0.0.1:9 \
    --set geo_base_url=http://127.0.0.1:9 --set support_base_url=http://127.0.0.1:9 \
    >"$work/game.log" 2>&1 &
  game_pid=$!
  python3 "$helper" drive "$port" "$game_pid" "$work/data/driver_token" "{\"cmd\":\"step\",\"frames\":${STEPS:-90}}" \
    "{\"cmd\":\"screenshot\",\"file\":\"$shot\"}" || fail "$name: the driver session failed"
  python3 "$helper" check "$shot" "$@" || {
    cp "$shot" "${TMPDIR:-/tmp}/tavrin-window-check-$name.png" 2>/dev/null &&
      echo "window_check: the screenshot is kept at ${TMPDIR:-/tmp}/tavrin-window-check-$name.png" >&2
    fail "$name: the screenshot is wrong"
  }
  [ -n "${KEEP_SHOTS:-}" ] && mkdir -p "$KEEP_SHOTS" && cp "$shot" "$KEEP_SHOTS/$name.png"
  # Without the token nothing gets in, not even a quit: the game still answers afterwards.
  python3 "$helper" refused "$port" || fail "$name: the driver port let a client in without the token"
  python3 "$helper" drive "$port" "$game_pid" "$work/data/driver_token" '{"cmd":"quit"}' || fail "$name: quit failed"
  for _ in $(seq 100); do kill -0 "$game_pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$game_pid" 2>/dev/null && fail "$name: the game did not end within 10 s of quit"
  wait "$game_pid"
  local rc=$?
  game_pid=""
  [ "$rc" -eq 0 ] || fail "$name: the game ended with $rc"
  echo "window_check: $name passed ($(grep -o -m1 'renderer [^,]*' "$work/game.log"))"
}

# The game's assets as the build ships them (with generated content) or the repository's.
assets="$repo/assets"
[ -f "$build_dir/assets/settings.json" ] && assets=$(cd "$build_dir/assets" && pwd)

if [ -n "$custom_assets" ] || [ ${#custom_regions[@]} -gt 0 ]; then
  run custom "${custom_assets:-$assets}" "${custom_regions[@]}"
  exit 0
fi

# The boot splash before the hand-over: drawn, with the progress bar full.
STEPS=20 run boot "$assets" "0,0,540,960:drawn" "135,240,270,480:varied" "150,765,240,4=2EC4B6"

# The game as shipped: whatever screen it shows after 90 frames covers the window and has
# something to see in its middle.
run game "$assets" "0,0,540,960:drawn" "135,240,270,480:varied"

# A boot that cannot finish (a malformed catalogue line): after seven seconds the error
# popup is on screen, a white panel with its message and button.
cp -r "$assets" "$work/broken-assets"
printf '\n{"id": 9, oops' >>"$work/broken-assets/catalogue/levels.txt"
STEPS=470 run error "$work/broken-assets" "80,340,50,12=FFFFFF" "60,330,420,300:varied" "150,555,240,30:varied"

# The fixed scene over a copy of the assets (540 x 960 window, half the reference canvas).
cp -r "$assets" "$work/scene-assets"
cp "$here/scene/layouts/Loader.json" "$work/scene-assets/layouts/Loader.json"
run scene "$work/scene-assets" \
  "45,140,180,80=E02020" \
  "315,160,180,40=20C040" \
  "315,132,180,18=304060" \
  "240,140,60,80!20C040" \
  "240,140,60,80=203048" \
  "100,20,340,60:varied" \
  "150,760,240,80:varied" \
  "40,560,160,180:varied"
