#!/usr/bin/env bash
# Installs the Debian packages the game, its tools and its tests need, when any is missing.
set -euo pipefail
PACKAGES=(
  build-essential cmake pkg-config clang clang-format
  libsdl2-dev libsdl2-ttf-dev libsdl2-mixer-dev
  libcurl4-openssl-dev libssl-dev libsodium-dev nlohmann-json3-dev
  libturbojpeg0-dev libspng-dev libsqlite3-dev libcpp-httplib-dev libicu-dev
  libgtest-dev libgmock-dev libbenchmark-dev libopencv-dev libopencv-contrib-dev
  fonts-dejavu-core fonts-quicksand xvfb xauth python3
  libpq-dev postgresql chromium
  nginx openssl  # the deploy samples' test runs an nginx of its own (the package's service is not needed)
  mate-backgrounds plasma-workspace-wallpapers
)
# Node.js and npm for the browser tests: Debian's, unless the machine has its own already.
command -v npm >/dev/null 2>&1 || PACKAGES+=(nodejs npm)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# The real photographs of the change finder's evaluation test, from a Debian package file.
photos() { bash "$(dirname "$0")/photos.sh"; }
[ ${#missing[@]} -eq 0 ] && { photos; exit 0; }
echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  SUDO=()
elif command -v sudo >/dev/null 2>&1; then
  SUDO=(sudo)  # asks for a password when it needs one
else
  echo "error: these packages are missing and this user can neither run apt-get as root nor use sudo:" >&2
  echo "  ${missing[*]}" >&2
  echo "Ask an administrator to run: apt-get install ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -qq
"${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
photos
