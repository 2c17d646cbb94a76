# The game's libraries, one definition for the desktop and the web build. The first folder of a
# source's path under src/ names its layer (docs/architecture.md), and each library holds one
# layer: foundation -> engine -> services (interfaces) -> adapters -> game -> app -> front ends.
# Every library's sources and headers pass cmake/check_layers.cmake before it builds, so an
# include that goes the wrong way fails the build.
#
# The including build sets, before including this file:
#   TAVRIN_BUILD         "desktop" or "web": the adapters' folder of its own (src/services/<it>/)
#   TAVRIN_THREADS       the threads library (empty where there is none)
#   TAVRIN_JSON TAVRIN_JPEG TAVRIN_PNG TAVRIN_SQLITE TAVRIN_CRYPTO TAVRIN_ICU
#   TAVRIN_HTTP          the HTTP library of its adapter (empty where the platform makes requests)
#   TAVRIN_SDL TAVRIN_SDL_TTF TAVRIN_SDL_MIXER   (empty where the window's drawing is not built)
# and calls tavrin_core_libraries() (foundation, engine), then tavrin_game_libraries().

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

# A static library of the sources and headers directly in the given folders under src/.
function(tavrin_layer_library target)
  set(sources)
  set(headers)
  foreach(dir ${ARGN})
    file(GLOB dir_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${dir}/*.cpp)
    file(GLOB dir_headers CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${dir}/*.h)
    list(APPEND sources ${dir_sources})
    list(APPEND headers ${dir_headers})
  endforeach()
  add_library(${target} STATIC ${sources})
  tavrin_check_layers(${target} ${sources} ${headers})
endfunction()

macro(tavrin_core_libraries)
  # Foundation: what the engine itself needs (the log, JSON, pictures, files, resources).
  tavrin_layer_library(tavrin_foundation foundation)
  target_include_directories(tavrin_foundation PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(tavrin_foundation PUBLIC ${TAVRIN_THREADS} PRIVATE ${TAVRIN_JSON} ${TAVRIN_JPEG} ${TAVRIN_PNG})

  # The engine: objects, widgets, routines, layouts, input and the frame loop.
  tavrin_layer_library(tavrin_engine engine)
  target_link_libraries(tavrin_engine PUBLIC tavrin_foundation)
endmacro()

macro(tavrin_game_libraries)
  # The services the game may touch: the context and one interface per service.
  tavrin_layer_library(tavrin_services services)
  target_link_libraries(tavrin_services PUBLIC tavrin_engine PRIVATE ${TAVRIN_JSON} ${TAVRIN_CRYPTO} ${TAVRIN_ICU})

  # Their adapters: the simulated services (local/), the ones every build runs (portable/) and
  # this build's own (desktop/ or web/). Only the app and the front ends see them.
  tavrin_layer_library(tavrin_adapters services/local services/portable services/${TAVRIN_BUILD})
  target_link_libraries(tavrin_adapters PUBLIC tavrin_services PRIVATE ${TAVRIN_JSON} ${TAVRIN_SQLITE} ${TAVRIN_HTTP})

  # The game itself: one folder per subsystem, the store (data/) and the shared overlays (ui/)
  # below the rest.
  tavrin_layer_library(tavrin_game data ui boot gameplay screens monetisation push)
  target_link_libraries(tavrin_game PUBLIC tavrin_services)

  # The app: the command line, the wiring of a running game and the game's component types.
  tavrin_layer_library(tavrin_app app)
  target_link_libraries(tavrin_app PUBLIC tavrin_game tavrin_adapters)

  # The headless front end and the automation driver.
  tavrin_layer_library(tavrin_headless frontend/headless)
  target_link_libraries(tavrin_headless PUBLIC tavrin_app PRIVATE ${TAVRIN_JSON})

  # The window's drawing, input and sound (frontend/sdl/ less its window loop): the desktop
  # window and the web page both draw through it.
  if(TAVRIN_SDL)
    set(window_only window driver_port screenshot visibility)
    file(GLOB draw_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/frontend/sdl/*.cpp)
    file(GLOB draw_headers CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/frontend/sdl/*.h)
    set(TAVRIN_WINDOW_SOURCES)
    set(TAVRIN_WINDOW_HEADERS)
    foreach(name ${window_only})
      list(REMOVE_ITEM draw_sources ${CMAKE_SOURCE_DIR}/src/frontend/sdl/${name}.cpp)
      list(REMOVE_ITEM draw_headers ${CMAKE_SOURCE_DIR}/src/frontend/sdl/${name}.h)
      list(APPEND TAVRIN_WINDOW_SOURCES ${CMAKE_SOURCE_DIR}/src/frontend/sdl/${name}.cpp)
      list(APPEND TAVRIN_WINDOW_HEADERS ${CMAKE_SOURCE_DIR}/src/frontend/sdl/${name}.h)
    endforeach()
    add_library(tavrin_sdl_draw STATIC ${draw_sources})
    tavrin_check_layers(tavrin_sdl_draw ${draw_sources} ${draw_headers})
    target_link_libraries(tavrin_sdl_draw PUBLIC tavrin_headless ${TAVRIN_SDL_MIXER} ${TAVRIN_SDL_TTF} ${TAVRIN_SDL}
      PRIVATE ${TAVRIN_PNG})
  endif()
endmacro()

# The program: src/program/<file>, linked with `libs`.
function(tavrin_program target file)
  add_executable(${target} ${CMAKE_SOURCE_DIR}/src/program/${file})
  tavrin_check_layers(${target} ${CMAKE_SOURCE_DIR}/src/program/${file})
  target_link_libraries(${target} PRIVATE ${ARGN})
endfunction()
