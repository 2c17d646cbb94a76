# The web build (the web preset, emscripten): the same libraries as the desktop build, with
# the web adapters in place of curl, on the libraries of build/web/deps (scripts/web-libs.sh).
# Included by the top-level CMakeLists.txt, which stops after it.
set(TAVRIN_WEB_DEPS "${CMAKE_SOURCE_DIR}/build/web/deps" CACHE PATH "The web build's libraries (scripts/web-libs.sh)")
list(APPEND CMAKE_FIND_ROOT_PATH "${TAVRIN_WEB_DEPS}")
list(APPEND CMAKE_PREFIX_PATH "${TAVRIN_WEB_DEPS}")

# Exceptions are off by default in emscripten; the game catches them (and the routines carry
# them). The experimental coroutine header's deprecation note is the toolchain's, not ours.
add_compile_options(-fexceptions -Wno-deprecated-experimental-coroutine)
# Its C++ library lacks the floating-point forms of to_chars and from_chars.
add_compile_options("SHELL:$<$<COMPILE_LANGUAGE:CXX>:-include ${CMAKE_SOURCE_DIR}/cmake/web/charconv_floats.h>")
add_link_options(-fexceptions)
# The smallest code for every source of the game: the download counts more than the speed, and
# a frame's work stays far inside a frame's time either way (docs/web.md has both figures).
set(TAVRIN_WEB_OPT -Oz CACHE STRING "The web build's optimisation (-Oz smallest; -O3 as the release build)")
add_compile_options(${TAVRIN_WEB_OPT})

# A library from build/web/deps as an imported target.
function(tavrin_web_lib target file)
  set(path "${TAVRIN_WEB_DEPS}/lib/${file}")
  add_library(${target} STATIC IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES IMPORTED_LOCATION "${path}"
    INTERFACE_INCLUDE_DIRECTORIES "${TAVRIN_WEB_DEPS}/include")
  if(NOT EXISTS "${path}")
    set(TAVRIN_WEB_MISSING "${TAVRIN_WEB_MISSING} ${file}" PARENT_SCOPE)
  endif()
endfunction()
set(TAVRIN_WEB_MISSING "")
tavrin_web_lib(web_z libz.a)
tavrin_web_lib(web_spng libspng.a)
tavrin_web_lib(web_turbojpeg libturbojpeg.a)
tavrin_web_lib(web_sqlite libsqlite3.a)
set_target_properties(web_spng PROPERTIES INTERFACE_LINK_LIBRARIES web_z INTERFACE_COMPILE_DEFINITIONS SPNG_STATIC)
if(NOT EXISTS "${TAVRIN_WEB_DEPS}/include/nlohmann/json.hpp")
  set(TAVRIN_WEB_MISSING "${TAVRIN_WEB_MISSING} nlohmann/json.hpp")
endif()
add_library(web_json INTERFACE)
target_include_directories(web_json INTERFACE "${TAVRIN_WEB_DEPS}/include")
if(TAVRIN_WEB_MISSING)
  message(FATAL_ERROR "The web build's libraries are missing (${TAVRIN_WEB_MISSING}): run scripts/web-libs.sh")
endif()

# The libraries (cmake/libraries.cmake, shared with the desktop build) on the libraries built
# from Debian's sources, with the web's adapters (the browser's fetch and storage).
set(TAVRIN_BUILD web)
set(TAVRIN_THREADS "")
set(TAVRIN_JSON web_json)
set(TAVRIN_JPEG web_turbojpeg)
set(TAVRIN_PNG web_spng)
set(TAVRIN_SQLITE web_sqlite)
set(TAVRIN_CRYPTO web_crypto)
set(TAVRIN_ICU web_icui18n)
set(TAVRIN_HTTP "")
set(TAVRIN_SDL web_sdl2)
set(TAVRIN_SDL_TTF web_sdl2_ttf)
set(TAVRIN_SDL_MIXER web_sdl2_mixer)
include(${CMAKE_SOURCE_DIR}/cmake/libraries.cmake)
tavrin_core_libraries()

# The engine's routines and exceptions under this compiler, run in node.
find_program(TAVRIN_NODE node REQUIRED)
add_executable(tavrin_web_engine_check tests/web/engine_check.cpp)
target_link_libraries(tavrin_web_engine_check PRIVATE tavrin_engine)
enable_testing()
add_test(NAME Web.EngineRoutinesAndExceptions
  COMMAND ${TAVRIN_NODE} --no-experimental-fetch $<TARGET_FILE:tavrin_web_engine_check>)
set_tests_properties(Web.EngineRoutinesAndExceptions PROPERTIES
  ENVIRONMENT NODE_PATH=/usr/share/nodejs FAIL_REGULAR_EXPRESSION "FAILED")

# ---- The game itself, once every library is there
tavrin_web_lib(web_crypto libsodium.a)
tavrin_web_lib(web_icuuc libicuuc.a)
tavrin_web_lib(web_icui18n libicui18n.a)
tavrin_web_lib(web_icudata libicudata.a)
tavrin_web_lib(web_sdl2 libSDL2.a)
tavrin_web_lib(web_sdl2_ttf libSDL2_ttf.a)
tavrin_web_lib(web_sdl2_mixer libSDL2_mixer.a)
tavrin_web_lib(web_freetype libfreetype.a)
set_target_properties(web_icui18n PROPERTIES INTERFACE_LINK_LIBRARIES "web_icuuc")
set_target_properties(web_icuuc PROPERTIES INTERFACE_LINK_LIBRARIES "web_icudata_small")
# Ahead of the SDL 1 headers in emscripten's own system folders.
set_target_properties(web_sdl2 web_sdl2_ttf web_sdl2_mixer PROPERTIES IMPORTED_NO_SYSTEM ON)
set_target_properties(web_sdl2 PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${TAVRIN_WEB_DEPS}/include/SDL2;${TAVRIN_WEB_DEPS}/include")
set_target_properties(web_sdl2_ttf PROPERTIES INTERFACE_LINK_LIBRARIES "web_freetype;web_sdl2"
  INTERFACE_INCLUDE_DIRECTORIES "${TAVRIN_WEB_DEPS}/include/SDL2;${TAVRIN_WEB_DEPS}/include")
set_target_properties(web_sdl2_mixer PROPERTIES INTERFACE_LINK_LIBRARIES "web_sdl2"
  INTERFACE_INCLUDE_DIRECTORIES "${TAVRIN_WEB_DEPS}/include/SDL2;${TAVRIN_WEB_DEPS}/include")
set_target_properties(web_freetype PROPERTIES INTERFACE_LINK_LIBRARIES web_z)
if(TAVRIN_WEB_MISSING)
  message(WARNING "Only the engine check is built: the web build's libraries are missing (${TAVRIN_WEB_MISSING}); run scripts/web-libs.sh")
  return()
endif()

tavrin_game_libraries()

# The receipts' signatures under this compiler and its crypto library, run in node.
add_executable(tavrin_web_receipts_check tests/web/receipts_check.cpp)
target_link_libraries(tavrin_web_receipts_check PRIVATE tavrin_services)
target_include_directories(tavrin_web_receipts_check PRIVATE ${CMAKE_SOURCE_DIR}/tests)
add_test(NAME Web.ReceiptSignatures
  COMMAND ${TAVRIN_NODE} --no-experimental-fetch $<TARGET_FILE:tavrin_web_receipts_check>)
set_tests_properties(Web.ReceiptSignatures PROPERTIES
  ENVIRONMENT NODE_PATH=/usr/share/nodejs FAIL_REGULAR_EXPRESSION "FAILED")

# ICU's data cut to what the page reads (cmake/web/icu_data.cmake): Debian's icu-devtools
# (scripts/web-deps.sh) take it apart and write it as C again.
find_program(TAVRIN_ICUPKG icupkg PATHS /usr/sbin REQUIRED)
find_program(TAVRIN_GENCCODE genccode PATHS /usr/sbin REQUIRED)
set(web_icu_out ${CMAKE_BINARY_DIR}/icu-data)
add_custom_command(OUTPUT ${web_icu_out}/icudt72l_dat.c
  COMMAND ${CMAKE_COMMAND} -DLIB=${TAVRIN_WEB_DEPS}/lib/libicudata.a -DAR=${CMAKE_AR} -DNODE=${TAVRIN_NODE}
    -DICUPKG=${TAVRIN_ICUPKG} -DGENCCODE=${TAVRIN_GENCCODE} -DEXTRACT=${CMAKE_SOURCE_DIR}/cmake/web/icu_data.mjs
    -DOUT=${web_icu_out} -P ${CMAKE_SOURCE_DIR}/cmake/web/icu_data.cmake
  DEPENDS ${TAVRIN_WEB_DEPS}/lib/libicudata.a ${CMAKE_SOURCE_DIR}/cmake/web/icu_data.cmake ${CMAKE_SOURCE_DIR}/cmake/web/icu_data.mjs
  COMMENT "Cutting ICU's data to what the page reads")
add_library(web_icudata_small STATIC ${web_icu_out}/icudt72l_dat.c)
target_include_directories(web_icudata_small PRIVATE ${TAVRIN_WEB_DEPS}/include)

# The page's program: tavrin.js/.wasm/.data as the link writes them in the build folder's
# page/, then packed into play/ (the content of the dev server's /play) by
# cmake/web/package_play.cmake: hashed names, the page, the service worker, the manifest and
# compressed copies.
tavrin_program(tavrin_web main_web.cpp tavrin_sdl_draw)
# The window's face (the renderer looks for Quicksand first, then DejaVu, in /fonts): about a
# tenth of DejaVu's size.
set(TAVRIN_WEB_FONTS /usr/share/fonts/truetype/quicksand)
# The assets packed into the page: the desktop build's, composed with the sample levels that
# the dev server serves (cmake --build --preset release --target sample_content), else the
# bare assets folder, whose catalogue names pictures the dev server does not have.
if(EXISTS ${CMAKE_SOURCE_DIR}/build/release/assets/settings.json)
  set(web_assets_default ${CMAKE_SOURCE_DIR}/build/release/assets)
else()
  set(web_assets_default ${CMAKE_SOURCE_DIR}/assets)
endif()
set(TAVRIN_WEB_ASSETS ${web_assets_default} CACHE PATH "The assets folder packed into the web page")
message(STATUS "The web page packs the assets of ${TAVRIN_WEB_ASSETS}")
# The icons come from the desktop build's sprite tool, beside those assets.
get_filename_component(web_desktop "${TAVRIN_WEB_ASSETS}" DIRECTORY)
set(TAVRIN_WEB_ARTGEN "${web_desktop}/tavrin-artgen" CACHE FILEPATH "tavrin-artgen of the desktop build (the page's icons)")
find_program(TAVRIN_GZIP gzip)
find_program(TAVRIN_BROTLI brotli)  # Debian's brotli (scripts/web-deps.sh); without it gzip only
find_program(TAVRIN_OGGENC oggenc)  # Debian's vorbis-tools (scripts/web-deps.sh); without it the music goes as WAVE only
set_target_properties(tavrin_web PROPERTIES OUTPUT_NAME tavrin RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/page SUFFIX .js)
# The same optimisation (at the top) for the link.
target_link_options(tavrin_web PRIVATE ${TAVRIN_WEB_OPT}
  -sFETCH=1 -sFETCH_SUPPORT_INDEXEDDB=0 -lidbfs.js -lGL -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=67108864
  -sEXPORTED_RUNTIME_METHODS=ccall,cwrap,UTF8ToString,FS_createPath,FS_createDataFile -sEXPORTED_FUNCTIONS=_main,_malloc,_free
  # What SDL's audio code calls in the page (see the file).
  "SHELL:--js-library ${CMAKE_SOURCE_DIR}/cmake/web/sdl_audio_deps.js" -sDEFAULT_LIBRARY_FUNCS_TO_INCLUDE=tavrin_sdl_audio_helpers
  "SHELL:--preload-file ${TAVRIN_WEB_ASSETS}@/assets"
  # The music comes after the start (the page fetches it beside the data; see index.html).
  "SHELL:--exclude-file ${TAVRIN_WEB_ASSETS}/sounds/music.wav"
  # So do the categories' banners: the menu shows them as they come, during the boot's second.
  "SHELL:--exclude-file ${TAVRIN_WEB_ASSETS}/Banners"
  # The bold face comes beside the data (the page's loader shows it too; see index.html).
  "SHELL:--preload-file ${TAVRIN_WEB_FONTS}/Quicksand-Medium.ttf@/fonts/Quicksand-Medium.ttf")
file(GLOB_RECURSE web_asset_files CONFIGURE_DEPENDS ${TAVRIN_WEB_ASSETS}/*)
set_property(TARGET tavrin_web APPEND PROPERTY LINK_DEPENDS ${web_asset_files})
file(GLOB web_banners CONFIGURE_DEPENDS ${TAVRIN_WEB_ASSETS}/Banners/*)
set(web_page_sources ${TAVRIN_WEB_ASSETS}/sounds/music.wav ${web_banners} ${CMAKE_SOURCE_DIR}/tools/web/index.html ${CMAKE_SOURCE_DIR}/tools/web/sw.js
  ${CMAKE_SOURCE_DIR}/tools/web/manifest.webmanifest ${CMAKE_SOURCE_DIR}/cmake/web/package_play.cmake)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/play/index.html
  COMMAND ${CMAKE_COMMAND} -DPAGE=${CMAKE_BINARY_DIR}/page -DPLAY=${CMAKE_BINARY_DIR}/play
    -DSOURCE=${CMAKE_SOURCE_DIR}/tools/web -DFONT=${TAVRIN_WEB_FONTS}/Quicksand-Bold.ttf -DMUSIC=${TAVRIN_WEB_ASSETS}/sounds/music.wav -DOGGENC=${TAVRIN_OGGENC}
    -DBANNERS=${TAVRIN_WEB_ASSETS}/Banners -DARTGEN=${TAVRIN_WEB_ARTGEN}
    -DGZIP=${TAVRIN_GZIP} -DBROTLI=${TAVRIN_BROTLI} -P ${CMAKE_SOURCE_DIR}/cmake/web/package_play.cmake
  DEPENDS tavrin_web $<TARGET_FILE:tavrin_web> ${web_page_sources}
  COMMENT "Packing the page into play/")
add_custom_target(tavrin_web_page ALL DEPENDS ${CMAKE_BINARY_DIR}/play/index.html)
