# The web build (the web preset, emscripten): the same libraries as the desktop build, with
# the web adapters in place of curl, and the libraries from build/web/deps (scripts/web-libs.sh).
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

# The layer check, as in the desktop build.
function(tavrin_check_layers target)
  set(list_file ${CMAKE_BINARY_DIR}/layers/${target}.files)
  string(REPLACE ";" "\n" lines "${ARGN}")
  file(CONFIGURE OUTPUT ${list_file} CONTENT "${lines}\n")
  set(stamp ${CMAKE_BINARY_DIR}/layers/${target}.ok)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DSRC=${CMAKE_SOURCE_DIR}/src -DLIST=${list_file} -DSTAMP=${stamp}
            -P ${CMAKE_SOURCE_DIR}/cmake/check_layers.cmake
    DEPENDS ${ARGN} ${list_file} ${CMAKE_SOURCE_DIR}/cmake/check_layers.cmake
    COMMENT "Checking the includes of ${target} against the layers")
  add_custom_target(${target}_layers DEPENDS ${stamp})
  add_dependencies(${target} ${target}_layers)
endfunction()

set(FOUNDATION_SOURCES log.cpp json_nlohmann.cpp image_codec.cpp files.cpp resources.cpp)
set(FOUNDATION_HEADERS log.h json.h image.h files.h resources.h)
list(TRANSFORM FOUNDATION_SOURCES PREPEND ${CMAKE_SOURCE_DIR}/src/platform/)
list(TRANSFORM FOUNDATION_HEADERS PREPEND ${CMAKE_SOURCE_DIR}/src/platform/)
add_library(tavrin_foundation STATIC ${FOUNDATION_SOURCES})
target_include_directories(tavrin_foundation PUBLIC src)
target_link_libraries(tavrin_foundation PRIVATE web_json web_turbojpeg web_spng)
tavrin_check_layers(tavrin_foundation ${FOUNDATION_SOURCES} ${FOUNDATION_HEADERS})

file(GLOB ENGINE_SOURCES CONFIGURE_DEPENDS src/platform/engine/*.cpp)
file(GLOB ENGINE_HEADERS CONFIGURE_DEPENDS src/platform/engine/*.h src/platform/engine.h)
add_library(tavrin_engine STATIC ${ENGINE_SOURCES})
target_link_libraries(tavrin_engine PUBLIC tavrin_foundation)
tavrin_check_layers(tavrin_engine ${ENGINE_SOURCES} ${ENGINE_HEADERS})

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
tavrin_web_lib(web_crypto libcrypto.a)
tavrin_web_lib(web_icuuc libicuuc.a)
tavrin_web_lib(web_icui18n libicui18n.a)
tavrin_web_lib(web_icudata libicudata.a)
tavrin_web_lib(web_sdl2 libSDL2.a)
tavrin_web_lib(web_sdl2_ttf libSDL2_ttf.a)
tavrin_web_lib(web_sdl2_mixer libSDL2_mixer.a)
tavrin_web_lib(web_freetype libfreetype.a)
set_target_properties(web_icui18n PROPERTIES INTERFACE_LINK_LIBRARIES "web_icuuc")
set_target_properties(web_icuuc PROPERTIES INTERFACE_LINK_LIBRARIES "web_icudata")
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

file(GLOB SERVICES_SOURCES CONFIGURE_DEPENDS src/platform/*.cpp)
file(GLOB SERVICES_HEADERS CONFIGURE_DEPENDS src/platform/*.h)
list(REMOVE_ITEM SERVICES_SOURCES ${FOUNDATION_SOURCES} ${CMAKE_SOURCE_DIR}/src/platform/http_curl.cpp)
list(REMOVE_ITEM SERVICES_HEADERS ${FOUNDATION_HEADERS} ${CMAKE_SOURCE_DIR}/src/platform/engine.h)
add_library(tavrin_services STATIC ${SERVICES_SOURCES})
target_link_libraries(tavrin_services PUBLIC tavrin_engine PRIVATE web_sqlite web_json web_crypto web_icui18n)
tavrin_check_layers(tavrin_services ${SERVICES_SOURCES} ${SERVICES_HEADERS})

set(GAME_DIRS data ui boot gameplay screens monetisation push)
set(GAME_SOURCES)
set(GAME_HEADERS)
foreach(dir ${GAME_DIRS})
  file(GLOB dir_sources CONFIGURE_DEPENDS src/${dir}/*.cpp)
  file(GLOB dir_headers CONFIGURE_DEPENDS src/${dir}/*.h)
  list(APPEND GAME_SOURCES ${dir_sources})
  list(APPEND GAME_HEADERS ${dir_headers})
endforeach()
add_library(tavrin_game STATIC ${GAME_SOURCES})
target_link_libraries(tavrin_game PUBLIC tavrin_services)
tavrin_check_layers(tavrin_game ${GAME_SOURCES} ${GAME_HEADERS})

set(APP_LIB_SOURCES ${CMAKE_SOURCE_DIR}/src/app/app.cpp ${CMAKE_SOURCE_DIR}/src/app/game_components.cpp)
file(GLOB APP_HEADERS CONFIGURE_DEPENDS src/app/*.h)
add_library(tavrin_app STATIC ${APP_LIB_SOURCES})
target_link_libraries(tavrin_app PUBLIC tavrin_game)
tavrin_check_layers(tavrin_app ${APP_LIB_SOURCES} ${APP_HEADERS})

file(GLOB HEADLESS_SOURCES CONFIGURE_DEPENDS src/frontend/headless/*.cpp)
file(GLOB HEADLESS_HEADERS CONFIGURE_DEPENDS src/frontend/headless/*.h)
add_library(tavrin_headless STATIC ${HEADLESS_SOURCES})
target_link_libraries(tavrin_headless PUBLIC tavrin_app PRIVATE web_json)
tavrin_check_layers(tavrin_headless ${HEADLESS_SOURCES} ${HEADLESS_HEADERS})

# The window's drawing, input and sound, without its loop.
set(SDL_WEB_SOURCES audio.cpp blend.cpp input.cpp keyboard.cpp redraw.cpp
    renderer.cpp renderer_cache.cpp renderer_quads.cpp renderer_text.cpp)
list(TRANSFORM SDL_WEB_SOURCES PREPEND ${CMAKE_SOURCE_DIR}/src/frontend/sdl/)
file(GLOB SDL_HEADERS CONFIGURE_DEPENDS src/frontend/sdl/*.h)
add_library(tavrin_sdl_draw STATIC ${SDL_WEB_SOURCES})
target_link_libraries(tavrin_sdl_draw PUBLIC tavrin_headless PRIVATE web_sdl2_mixer web_sdl2_ttf web_sdl2 web_spng)
tavrin_check_layers(tavrin_sdl_draw ${SDL_WEB_SOURCES} ${SDL_HEADERS})

# The page's program: tavrin.html/.js/.wasm/.data in the build folder's play/ (the content of
# the dev server's /play).
set(WEB_SOURCES ${CMAKE_SOURCE_DIR}/src/frontend/web/main_web.cpp)
add_executable(tavrin_web ${WEB_SOURCES})
tavrin_check_layers(tavrin_web ${WEB_SOURCES})
target_link_libraries(tavrin_web PRIVATE tavrin_sdl_draw web_sdl2_mixer web_sdl2_ttf web_sdl2)
set(TAVRIN_WEB_FONTS /usr/share/fonts/truetype/dejavu)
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
set_target_properties(tavrin_web PROPERTIES OUTPUT_NAME tavrin RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/play SUFFIX .js)
target_link_options(tavrin_web PRIVATE
  -sFETCH=1 -lidbfs.js -lGL -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=67108864
  -sEXPORTED_RUNTIME_METHODS=ccall,cwrap,UTF8ToString -sEXPORTED_FUNCTIONS=_main,_malloc,_free
  # What SDL's audio code calls in the page (see the file).
  "SHELL:--js-library ${CMAKE_SOURCE_DIR}/cmake/web/sdl_audio_deps.js" -sDEFAULT_LIBRARY_FUNCS_TO_INCLUDE=tavrin_sdl_audio_helpers
  "SHELL:--preload-file ${TAVRIN_WEB_ASSETS}@/assets"
  "SHELL:--preload-file ${TAVRIN_WEB_FONTS}/DejaVuSans.ttf@/fonts/DejaVuSans.ttf"
  "SHELL:--preload-file ${TAVRIN_WEB_FONTS}/DejaVuSans-Bold.ttf@/fonts/DejaVuSans-Bold.ttf")
file(GLOB_RECURSE web_asset_files CONFIGURE_DEPENDS ${TAVRIN_WEB_ASSETS}/*)
set_property(TARGET tavrin_web APPEND PROPERTY LINK_DEPENDS ${web_asset_files})
add_custom_command(TARGET tavrin_web POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/tools/web/index.html ${CMAKE_BINARY_DIR}/play/index.html)
