# The web build's toolchain: Debian's emscripten, with its cache copied into the build folder
# (Debian's copy is frozen and read-only) so that building a missing system library changes
# nothing outside the project. The web presets set EM_CACHE and EM_FROZEN_CACHE to the same for
# the build itself.
set(TAVRIN_EM_CACHE "${CMAKE_CURRENT_LIST_DIR}/../build/web/emcache")
get_filename_component(TAVRIN_EM_CACHE "${TAVRIN_EM_CACHE}" ABSOLUTE)
if(NOT EXISTS "${TAVRIN_EM_CACHE}/sysroot")
  if(NOT EXISTS /usr/share/emscripten/cache/sysroot)
    message(FATAL_ERROR "Debian's emscripten is not installed: run scripts/web-deps.sh")
  endif()
  file(MAKE_DIRECTORY "${TAVRIN_EM_CACHE}")
  file(COPY /usr/share/emscripten/cache/ DESTINATION "${TAVRIN_EM_CACHE}")
endif()
set(ENV{EM_CACHE} "${TAVRIN_EM_CACHE}")
set(ENV{EM_FROZEN_CACHE} "0")
set(ENV{NODE_PATH} "/usr/share/nodejs")  # Debian's node-acorn, for emscripten's optimiser
include(/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)
