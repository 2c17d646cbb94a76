#!/usr/bin/env bash
# Installs what the web build needs beyond scripts/install-deps.sh: Debian's emscripten, and
# source entries for apt-get source (made from this machine's own binary entries) so that
# scripts/web-libs.sh can fetch the libraries' Debian sources. Kept apart from install-deps.sh
# so that the normal build and CI do not pay for it.
set -euo pipefail
PACKAGES=(emscripten dpkg-dev tcl brotli icu-devtools vorbis-tools autoconf automake libtool)
# tcl: the SQLite source makes its single-file form with it; brotli: the page's compressed
# copies; icu-devtools: ICU's data cut to what the page reads (cmake/web/icu_data.cmake);
# vorbis-tools: the page's music in Ogg Vorbis (cmake/web/package_play.cmake); autoconf, automake,
# libtool: libsodium's configure script, which its Debian source does not carry
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "$(id -u)" -eq 0 ]; then SUDO=(); elif command -v sudo >/dev/null 2>&1; then SUDO=(sudo); else
  [ ${#missing[@]} -eq 0 ] || { echo "error: missing ${missing[*]} and no way to run apt-get as root" >&2; exit 1; }
  SUDO=(false)
fi
export DEBIAN_FRONTEND=noninteractive
updated=0
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  "${SUDO[@]}" apt-get update -qq; updated=1
  "${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Source entries: every deb822 file under sources.list.d whose Types line is "deb" gets a twin
# with "deb-src"; one-line "deb " entries in sources.list likewise.
src_file=/etc/apt/sources.list.d/tavrin-web-src.sources
if [ ! -f "$src_file" ]; then
  tmp=$(mktemp)
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && [ "$f" != "$src_file" ] || continue
    sed -e 's/^Types:[[:space:]]*deb[[:space:]]*$/Types: deb-src/' "$f" >>"$tmp"
    echo >>"$tmp"
  done
  if [ -f /etc/apt/sources.list ]; then
    grep -E '^deb[[:space:]]' /etc/apt/sources.list | sed 's/^deb/deb-src/' \
      >/tmp/tavrin-web-src.list || true
    [ -s /tmp/tavrin-web-src.list ] && "${SUDO[@]}" cp /tmp/tavrin-web-src.list /etc/apt/sources.list.d/tavrin-web-src.list
  fi
  if grep -q '^Types: deb-src' "$tmp"; then "${SUDO[@]}" cp "$tmp" "$src_file"; fi
  rm -f "$tmp"
  updated=0
fi
if [ $updated -eq 0 ] && ! ls /var/lib/apt/lists/*Sources* >/dev/null 2>&1; then
  "${SUDO[@]}" apt-get update -qq
fi
