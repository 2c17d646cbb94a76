#!/usr/bin/env bash
# Real photographs for the change finder's evaluation test (tests/tools/photos/SOURCES.md):
# the pictures shipped in Debian's python3-skimage, taken from its package file with
# apt-get download and dpkg-deb, not installed (that would pull in SciPy and more). They go
# to ${TAVRIN_PHOTOS:-$HOME/.cache/tavrin/photos}; nothing is done when they are there.
set -euo pipefail
DEST=${TAVRIN_PHOTOS:-${HOME:-/root}/.cache/tavrin/photos}
PACKAGE=python3-skimage
FILES=(astronaut.png camera.png chelsea.png coffee.png coins.png grass.png ihc.png
       hubble_deep_field.jpg retina.jpg rocket.jpg _fetchers.py)
have=1
for f in "${FILES[@]}"; do [ -s "$DEST/$f" ] || have=0; done
[ "$have" -eq 1 ] && exit 0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
if ! apt-get download -qq "$PACKAGE" >/dev/null 2>&1; then
  # A machine that never listed its packages: list them, as install-deps.sh does.
  if [ "$(id -u)" -eq 0 ]; then apt-get update -qq; else sudo apt-get update -qq; fi
  apt-get download -qq "$PACKAGE"
fi
dpkg-deb -x "$PACKAGE"_*.deb unpacked
mkdir -p "$DEST"
for f in "${FILES[@]}"; do
  cp "unpacked/usr/lib/python3/dist-packages/skimage/data/$f" "$DEST/$f"
done
cp unpacked/usr/share/doc/python3-skimage/copyright "$DEST/copyright"
dpkg-deb -f "$PACKAGE"_*.deb Version > "$DEST/VERSION"
echo "Photographs from $PACKAGE $(cat "$DEST/VERSION") in $DEST"
