#!/usr/bin/env bash
# Builds the libraries the web build links, for WebAssembly, from Debian's source packages:
# zlib, SQLite, libspng, libjpeg-turbo, FreeType, SDL2, SDL2_ttf and SDL2_mixer (and libsodium for
# the receipts' signatures). Sources go to build/web/src, the results to build/web/deps (include/, lib/,
# lib/pkgconfig, lib/cmake). Each library is built once; delete build/web/deps/<name>.done to
# build one again. Run scripts/web-deps.sh first.
# A complete set is also kept outside the work tree, in TAVRIN_WEB_CACHE (default
# ~/.cache/tavrin-web), under a key made of this script and the emscripten version, so a fresh
# clone (CI's) takes it from there instead of building for 20 minutes; TAVRIN_WEB_CACHE= (empty)
# turns that off, and removing the folder builds afresh.
#   usage: scripts/web-libs.sh [library...]    (default: all)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
web=$root/build/web
src=$web/src
deps=$web/deps
jobs=${TAVRIN_JOBS:-6}
mkdir -p "$src" "$deps/include" "$deps/lib"
export EM_CACHE=$web/emcache EM_FROZEN_CACHE=0
# emscripten's JavaScript optimiser needs Debian's node-acorn, which lives outside the
# module path of a node that did not come from Debian.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
if [ ! -d "$EM_CACHE/sysroot" ]; then
  mkdir -p "$EM_CACHE"
  cp -a /usr/share/emscripten/cache/. "$EM_CACHE/"
fi
toolchain=/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake
export PKG_CONFIG_LIBDIR=$deps/lib/pkgconfig PKG_CONFIG_PATH=
export CFLAGS="-O2" CXXFLAGS="-O2"

# The unpacked Debian source of package $1, fetched once; prints its folder.
source_of() {
  local pkg=$1 dir
  # "<prefix><version>": libsdl2- must not match libsdl2-mixer-.
  dir=$(find "$src" -maxdepth 1 -mindepth 1 -type d -name "$2[0-9]*" | head -1)
  if [ -z "$dir" ]; then
    # The newest version first; a version that a mirror does not hold (some serve no security
    # sources) gives way to the next.
    local ok=0 v
    for v in "" $(apt-cache showsrc "$pkg" 2>/dev/null | sed -n 's/^Version: //p'); do
      if (cd "$src" && apt-get source -qq "$pkg${v:+=$v}" >"$src/$pkg.log" 2>&1); then ok=1; break; fi
    done
    [ $ok -eq 1 ] || { cat "$src/$pkg.log" >&2; exit 1; }
    dir=$(find "$src" -maxdepth 1 -mindepth 1 -type d -name "$2[0-9]*" | head -1)
  fi
  [ -n "$dir" ] || { echo "error: no source folder for $pkg" >&2; exit 1; }
  echo "$dir"
}

# emcmake cmake in a fresh build folder, then build and install into deps.
cmake_lib() {
  local dir=$1; shift
  rm -rf "$dir/web-build"
  emcmake cmake -S "$dir" -B "$dir/web-build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$deps" \
    -DCMAKE_PREFIX_PATH="$deps" -DCMAKE_FIND_ROOT_PATH="$deps" -DBUILD_SHARED_LIBS=OFF "$@" >"$dir/web-build.log" 2>&1 \
    || { tail -30 "$dir/web-build.log" >&2; exit 1; }
  cmake --build "$dir/web-build" -j"$jobs" >>"$dir/web-build.log" 2>&1 || { tail -30 "$dir/web-build.log" >&2; exit 1; }
  cmake --install "$dir/web-build" >>"$dir/web-build.log" 2>&1 || { tail -30 "$dir/web-build.log" >&2; exit 1; }
}

build_zlib() {
  local d; d=$(source_of zlib zlib-)
  # Its own configure: Debian's source lacks files that zlib's CMake list names.
  (cd "$d" && emconfigure ./configure --static --prefix="$deps" && emmake make -j"$jobs" libz.a && emmake make install) \
    >"$d/web-build.log" 2>&1 || { tail -30 "$d/web-build.log" >&2; exit 1; }
  [ -f "$deps/lib/libz.a" ] || { echo "error: zlib built no libz.a" >&2; exit 1; }
}

build_sqlite() {
  local d; d=$(source_of sqlite3 sqlite3-)
  # The single-file form is made by the source tree's own tools, built for this machine.
  if [ ! -f "$d/host/sqlite3.c" ]; then
    mkdir -p "$d/host"
    (cd "$d/host" && env -u CFLAGS -u CXXFLAGS ../configure --disable-tcl >config.log.txt 2>&1 && make sqlite3.c >make.log 2>&1) \
      || { tail -20 "$d/host/make.log" >&2; exit 1; }
  fi
  emcc -O2 -DSQLITE_OMIT_LOAD_EXTENSION -DSQLITE_THREADSAFE=0 -DSQLITE_ENABLE_MATH_FUNCTIONS \
    -c "$d/host/sqlite3.c" -o "$d/host/sqlite3.o"
  emar rcs "$deps/lib/libsqlite3.a" "$d/host/sqlite3.o"
  cp "$d/host/sqlite3.h" "$d/host/sqlite3ext.h" "$deps/include/"
}

build_spng() {
  local d; d=$(source_of libspng libspng-)
  # One source file; its CMake list insists on the shared library.
  emcc -O2 -DSPNG_STATIC -I"$deps/include" -c "$d/spng/spng.c" -o "$d/spng.o"
  emar rcs "$deps/lib/libspng.a" "$d/spng.o"
  cp "$d/spng/spng.h" "$deps/include/"
}

build_jpeg() {
  # The sizes of size_t and long are given: CMake's probe misreads them from wasm objects.
  local d; d=$(source_of libjpeg-turbo libjpeg-turbo-)
  cmake_lib "$d" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=ON -DWITH_JAVA=OFF \
    -DHAVE_SIZE_T=TRUE -DSIZE_T=4 -DHAVE_UNSIGNED_LONG=TRUE -DUNSIGNED_LONG=4 \
    -DCMAKE_INSTALL_LIBDIR="$deps/lib" -DCMAKE_INSTALL_INCLUDEDIR="$deps/include"
}

build_freetype() {
  local d; d=$(source_of freetype freetype-)
  cmake_lib "$d" -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_BROTLI=ON -DFT_DISABLE_PNG=ON \
    -DFT_REQUIRE_ZLIB=ON -DZLIB_LIBRARY="$deps/lib/libz.a" -DZLIB_INCLUDE_DIR="$deps/include"
}

build_sdl2() {
  local d; d=$(source_of libsdl2 libsdl2-)
  cmake_lib "$d" -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DSDL_PTHREADS=OFF -DSDL_THREADS=OFF
}

build_sdl2_ttf() {
  local d; d=$(source_of libsdl2-ttf libsdl2-ttf-)
  cmake_lib "$d" -DSDL2TTF_VENDORED=OFF -DSDL2TTF_HARFBUZZ=OFF -DSDL2TTF_SAMPLES=OFF \
    -DSDL2_DIR="$deps/lib/cmake/SDL2" -Dfreetype_DIR="$deps/lib/cmake/freetype"
}

build_sdl2_mixer() {
  # WAVE only: the game's sounds are WAV files, so no codec library is needed.
  local d; d=$(source_of libsdl2-mixer libsdl2-mixer-)
  cmake_lib "$d" -DSDL2MIXER_VENDORED=OFF -DSDL2MIXER_SAMPLES=OFF -DSDL2MIXER_DEPS_SHARED=OFF -DSDL2MIXER_CMD=OFF \
    -DSDL2MIXER_FLAC=OFF -DSDL2MIXER_MOD=OFF -DSDL2MIXER_MP3=OFF -DSDL2MIXER_MIDI=OFF -DSDL2MIXER_OPUS=OFF \
    -DSDL2MIXER_VORBIS=OFF -DSDL2MIXER_WAVE=ON -DSDL2_DIR="$deps/lib/cmake/SDL2"
}

build_sodium() {
  local d; d=$(source_of libsodium libsodium-)
  # Ed25519 signatures for the receipts: the minimal set (it keeps crypto_sign), portable C,
  # no threads; the random bytes come from the browser's crypto.getRandomValues. Debian's
  # source has no configure script: autoreconf (web-deps.sh's autotools) makes it.
  (cd "$d" && { [ -x configure ] || autoreconf -fi; } && emconfigure ./configure --host=wasm32-unknown-emscripten --disable-shared --enable-static --disable-ssp --disable-asm \
      --without-pthreads --enable-minimal --prefix="$deps" --libdir="$deps/lib" \
    && emmake make -j"$jobs" && emmake make install) >"$d/web-build.log" 2>&1 \
    || { tail -30 "$d/web-build.log" >&2; exit 1; }
  [ -f "$deps/lib/libsodium.a" ] || { echo "error: libsodium built no libsodium.a" >&2; exit 1; }
}

build_json() {
  # Header-only: Debian's own headers, copied so that the build sees no other host header.
  rm -rf "$deps/include/nlohmann" && cp -r /usr/include/nlohmann "$deps/include/"
}

build_icu() {
  local d; d=$(source_of icu icu-)
  # ICU cross-builds against a configured tree for this machine; only its settings are read
  # (the libraries are the only thing built for WebAssembly), so it is configured, not built.
  local host=$d/web-host wasm=$d/web-wasm
  if [ ! -f "$host/config/icucross.mk" ]; then
    mkdir -p "$host"
    (cd "$host" && env -u CFLAGS -u CXXFLAGS "$d/source/configure" --disable-tests --disable-samples \
      --disable-extras --disable-icuio --disable-layoutex && make config/icucross.mk config/icucross.inc) \
      >"$d/web-host.log" 2>&1 || { tail -30 "$d/web-host.log" >&2; exit 1; }
  fi
  rm -rf "$wasm" && mkdir -p "$wasm"
  (cd "$wasm" && emconfigure "$d/source/configure" --host=wasm32-unknown-linux --with-cross-build="$host" \
      --enable-static --disable-shared --disable-tools --disable-tests --disable-samples --disable-extras \
      --disable-icuio --disable-layoutex --with-data-packaging=static --prefix="$deps" \
    && mkdir -p lib && emmake make -j"$jobs" -C common && emmake make -j"$jobs" -C i18n) >"$d/web-build.log" 2>&1 \
    || { tail -30 "$d/web-build.log" >&2; exit 1; }
  # The data as C (ICU's own packaging writes host assembly), by Debian's ICU tools of the same
  # version (icu-devtools), without what the game never asks for (collation, time zones, unit,
  # currency, language and region names, converters, number spelling, transliteration, break
  # rules): 4.5 MB instead of 31. The web build cuts it further (cmake/web/icu_data.cmake).
  local data=$d/web-data icupkg genccode
  icupkg=$(PATH=$PATH:/usr/sbin command -v icupkg) && genccode=$(PATH=$PATH:/usr/sbin command -v genccode) \
    || { echo "error: icupkg and genccode (icu-devtools) are missing: run scripts/web-deps.sh" >&2; exit 1; }
  rm -rf "$data" && mkdir -p "$data"
  (cd "$data" \
    && "$icupkg" -l "$d/source/data/in/icudt72l.dat" >all.txt \
    && grep -E '^(coll|curr|lang|rbnf|region|unit|zone|translit|brkitr)/|\.cnv$|^(cnvalias|confusables|uts46)' all.txt >drop.txt \
    && "$icupkg" -r drop.txt "$d/source/data/in/icudt72l.dat" icudt72l.dat \
    && "$genccode" -d . icudt72l.dat \
    && sed -i 's/\bicudt72l_dat\b/icudt72_dat/' icudt72l_dat.c \
    && emcc -O2 -I"$d/source/common" -c icudt72l_dat.c -o icudt72l_dat.o \
    && emar rcs libicudata.a icudt72l_dat.o) >"$d/web-data.log" 2>&1 || { tail -30 "$d/web-data.log" >&2; exit 1; }
  mkdir -p "$deps/include/unicode"
  cp "$d"/source/common/unicode/*.h "$d"/source/i18n/unicode/*.h "$deps/include/unicode/"
  cp "$wasm/lib/libicuuc.a" "$wasm/lib/libicui18n.a" "$data/libicudata.a" "$deps/lib/"
}

all=(json zlib sqlite spng jpeg freetype sdl2 sdl2_ttf sdl2_mixer sodium icu)
wanted=("$@"); [ ${#wanted[@]} -gt 0 ] || wanted=("${all[@]}")

cache_root=${TAVRIN_WEB_CACHE-${XDG_CACHE_HOME:-$HOME/.cache}/tavrin-web}
cached=""
if [ -n "$cache_root" ]; then
  cached=$cache_root/$( (cat "$0"; emcc --version 2>/dev/null | head -1) | sha256sum | cut -c1-16)
fi
complete() {
  local lib
  for lib in "${all[@]}"; do [ -f "$1/$lib.done" ] || return 1; done
}
if [ $# -eq 0 ] && [ -n "$cached" ] && ! complete "$deps" && complete "$cached/deps"; then
  rm -rf "$deps" && cp -a "$cached/deps" "$deps"
  echo "web-libs: the libraries taken from $cached"
  exit 0
fi

build_one() {
  local lib=$1 start=$SECONDS
  [ -f "$deps/$lib.done" ] && [ $full -eq 1 ] && return 0
  echo "web-libs: building $lib"
  "build_$lib"
  touch "$deps/$lib.done"
  echo "web-libs: $lib built in $((SECONDS - start)) s"
}
full=0; [ $# -gt 0 ] || full=1
if [ $full -eq 0 ]; then
  for lib in "${wanted[@]}"; do build_one "$lib"; done
else
  # Most of a build from scratch is serial (configure scripts and CMake's checks, each one an
  # emcc run), so independent libraries go side by side: FreeType after zlib, SDL2's add-ons
  # after SDL2 and FreeType, each chain with its own log lines.
  chain() { local lib; for lib in "$@"; do build_one "$lib"; done; }
  chain json sqlite spng jpeg & small=$!
  chain zlib freetype & fonts=$!
  chain sdl2 & sdl=$!
  chain sodium & crypto=$!
  chain icu & unicode=$!
  failed=0
  wait $fonts || failed=1
  wait $sdl || failed=1
  if [ $failed -eq 0 ]; then chain sdl2_ttf sdl2_mixer || failed=1; fi
  for pid in $small $crypto $unicode; do wait "$pid" || failed=1; done
  [ $failed -eq 0 ] || { echo "error: a web library did not build (its log is named above)" >&2; exit 1; }
fi

# Keep a complete set for the next clone (written aside, then moved, so a copy cut short is
# never taken); sets made by other versions of this script go.
if [ -n "$cached" ] && complete "$deps" && ! complete "$cached/deps"; then
  mkdir -p "$cache_root"
  find "$cache_root" -mindepth 1 -maxdepth 1 -not -name "$(basename "$cached")" -exec rm -rf {} +
  rm -rf "$cached" "$cached.part" && mkdir -p "$cached.part"
  cp -a "$deps" "$cached.part/deps" && mv "$cached.part" "$cached"
  echo "web-libs: the libraries kept in $cached for the next clone"
fi
