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
