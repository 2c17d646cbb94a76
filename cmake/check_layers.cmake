# The layering rule, checked before a library builds: a file under src/ may include only
# headers of its own layer or of a layer below it. Run as
#   cmake -DSRC=<src folder> -DLIST=<file naming one source per line> -DSTAMP=<file> -P check_layers.cmake
# (names in LIST are absolute or relative to SRC).
# It fails naming every include that goes the wrong way, and writes STAMP when there is none.
# The engine, the game and the app also may not include the libraries the adapters wrap.
#
# The layers, lowest first (docs/architecture.md explains each):
#   foundation  platform/log.h json.h json_direct.h image.h files.h resources.h   (what the engine itself needs)
#   engine      platform/engine/, platform/engine.h
#   services    every other platform/ header (the context, the service interfaces, adapters)
#   game        data/  <  ui/  <  boot/ gameplay/ screens/ monetisation/ push/
#               (the store and the shared overlays sit below the rest of the game; the rest
#               may use each other, as the game's own rules make the play screen and the
#               end-of-level screen start each other)
#   app         app/
#   front ends  frontend/headless/  <  frontend/sdl/  <  frontend/web/ (the page's program)
#   program     app/main.cpp, which picks the front end

# Sets `out_rank` and `out_name` for a path relative to src/ ("" when it is under no layer).
function(layer_of path out_rank out_name)
  set(rank "")
  set(name "")
  if(path MATCHES "^platform/(log|json|json_direct|image|files|resources)\\.(h|cpp)$"
     OR path MATCHES "^platform/(json_nlohmann|image_codec)\\.cpp$")
    set(rank 10)
    set(name "foundation")
  elseif(path MATCHES "^platform/engine/" OR path STREQUAL "platform/engine.h")
    set(rank 20)
    set(name "engine")
  elseif(path MATCHES "^platform/")
    set(rank 30)
    set(name "services")
  elseif(path MATCHES "^data/")
    set(rank 40)
    set(name "game store (data)")
  elseif(path MATCHES "^ui/")
    set(rank 41)
    set(name "game overlays (ui)")
  elseif(path MATCHES "^(boot|gameplay|screens|monetisation|push)/")
    set(rank 42)
    set(name "game")
  elseif(path STREQUAL "app/main.cpp")
    set(rank 70)
    set(name "program")
  elseif(path MATCHES "^app/")
    set(rank 50)
    set(name "app")
  elseif(path MATCHES "^frontend/headless/")
    set(rank 60)
    set(name "headless front end")
  elseif(path MATCHES "^frontend/sdl/")
    set(rank 61)
    set(name "window front end")
  elseif(path MATCHES "^frontend/web/")
    set(rank 62)
    set(name "web front end")
  endif()
  set(${out_rank} "${rank}" PARENT_SCOPE)
  set(${out_name} "${name}" PARENT_SCOPE)
endfunction()

# Library headers that only the foundation, the adapters and the front ends include.
set(adapter_only "nlohmann/|curl/|sqlite3\\.h|SDL|emscripten|openssl/|turbojpeg\\.h|spng\\.h|httplib\\.h")

file(STRINGS "${LIST}" files)
set(problems "")
foreach(file IN LISTS files)
  if(NOT IS_ABSOLUTE "${file}")
    set(file "${SRC}/${file}")
  endif()
  file(RELATIVE_PATH rel "${SRC}" "${file}")
  layer_of("${rel}" own_rank own_name)
  if(own_rank STREQUAL "")
    string(APPEND problems "  ${rel}: not in any layer\n")
    continue()
  endif()
  # The engine, the game and the app use libraries only through the platform/ headers.
  if((own_rank EQUAL 20) OR (own_rank GREATER_EQUAL 40 AND own_rank LESS 60))
    file(STRINGS "${file}" libraries REGEX "^[ \t]*#[ \t]*include[ \t]*<(${adapter_only})")
    foreach(line IN LISTS libraries)
      string(STRIP "${line}" line)
      string(APPEND problems "  ${rel}: ${line}: the ${own_name} uses libraries only through platform/\n")
    endforeach()
  endif()
  file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" header "${line}")
    layer_of("${header}" rank name)
    if(rank STREQUAL "")
      string(APPEND problems "  ${rel}: includes \"${header}\", which is in no layer\n")
    elseif(rank GREATER own_rank)
      string(APPEND problems "  ${rel}: includes \"${header}\": the ${own_name} may not use the ${name} above it\n")
    endif()
  endforeach()
endforeach()

if(problems)
  message(FATAL_ERROR "Includes that go the wrong way between layers:\n${problems}")
endif()
file(WRITE "${STAMP}" "")
