# The layering rule, checked before a library builds: a file under src/ may include only
# headers of its own layer or of a layer below it. Run as
#   cmake -DSRC=<src folder> -DLIST=<file naming one source per line> -DSTAMP=<file> -P check_layers.cmake
# (names in LIST are absolute or relative to SRC).
# It fails naming every include that goes the wrong way, and writes STAMP when there is none.
#
# The first folder of a path names its layer (docs/architecture.md explains each), lowest first:
#   foundation/  engine/  services/  data/ < ui/ < the other game folders  app/  frontend/  program/
# Two layers are split by their second level:
#   services/    the interfaces at its top; the adapters and simulators in its subfolders
#                (local/, portable/, desktop/, web/), which only the app and above may include:
#                the game sees interfaces only
#   frontend/    headless/ below sdl/ (the window serves the headless driver)
# Project headers are checked whether they are included with quotes or angle brackets. The
# engine, the game, the app and the service interfaces also may not include the libraries the
# adapters wrap.

# The game's own folders, the store and the shared overlays below the rest. The other game
# folders may use each other, as the game's own rules make the play screen and the
# end-of-level screen start each other.
set(game_folders "boot|gameplay|screens|monetisation|push")

# Sets `out_rank` and `out_name` for a path relative to src/ ("" when it is under no layer).
function(layer_of path out_rank out_name)
  set(rank "")
  set(name "")
  string(REGEX MATCH "^[^/]+" first "${path}")
  if(first STREQUAL "foundation")
    set(rank 10)
    set(name "foundation")
  elseif(first STREQUAL "engine")
    set(rank 20)
    set(name "engine")
  elseif(first STREQUAL "services")
    if(path MATCHES "^services/[^/]+$")
      set(rank 30)
      set(name "service interfaces")
    else()
      set(rank 35)
      set(name "service adapters")
    endif()
  elseif(first STREQUAL "data")
    set(rank 40)
    set(name "game store (data)")
  elseif(first STREQUAL "ui")
    set(rank 41)
    set(name "game overlays (ui)")
  elseif(first MATCHES "^(${game_folders})$")
    set(rank 42)
    set(name "game")
  elseif(first STREQUAL "app")
    set(rank 50)
    set(name "app")
  elseif(path MATCHES "^frontend/headless/")
    set(rank 60)
    set(name "headless front end")
  elseif(path MATCHES "^frontend/sdl/")
    set(rank 61)
    set(name "window front end")
  elseif(first STREQUAL "program")
    set(rank 70)
    set(name "program")
  endif()
  set(${out_rank} "${rank}" PARENT_SCOPE)
  set(${out_name} "${name}" PARENT_SCOPE)
endfunction()

# Library headers that only the foundation, the adapters and the front ends include.
set(adapter_only "nlohmann/|curl/|sqlite3\\.h|SDL|emscripten|openssl/|sodium\\.h|sodium/|turbojpeg\\.h|spng\\.h|httplib\\.h|unicode/")
# The first folders of project headers, so that <engine/object.h> is read as the project's.
set(project_first "foundation|engine|services|data|ui|${game_folders}|app|frontend|program|platform")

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
  # The engine, the game, the app and the service interfaces' headers use libraries only
  # through the services.
  set(no_libraries OFF)
  if((own_rank EQUAL 20) OR (own_rank GREATER_EQUAL 40 AND own_rank LESS 60))
    set(no_libraries ON)
  elseif(own_rank EQUAL 30 AND rel MATCHES "\\.h$")
    set(no_libraries ON)
  endif()
  if(no_libraries)
    file(STRINGS "${file}" libraries REGEX "^[ \t]*#[ \t]*include[ \t]*<(${adapter_only})")
    foreach(line IN LISTS libraries)
      string(STRIP "${line}" line)
      if(own_rank EQUAL 30)
        string(APPEND problems "  ${rel}: ${line}: a service interface keeps its library inside its adapter\n")
      else()
        string(APPEND problems "  ${rel}: ${line}: the ${own_name} uses libraries only through the services\n")
      endif()
    endforeach()
  endif()
  file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  foreach(line IN LISTS includes)
    if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\"")
      set(header "${CMAKE_MATCH_1}")
      set(shown "\"${header}\"")
    elseif(line MATCHES "^[ \t]*#[ \t]*include[ \t]*<((${project_first})/[^>]*)>")
      set(header "${CMAKE_MATCH_1}")
      set(shown "<${header}>")
    else()
      continue()  # a system or library header
    endif()
    layer_of("${header}" rank name)
    if(rank STREQUAL "")
      string(APPEND problems "  ${rel}: includes ${shown}, which is in no layer\n")
    elseif(rank GREATER own_rank)
      string(APPEND problems "  ${rel}: includes ${shown}: the ${own_name} may not use the ${name} above it\n")
    elseif(rank EQUAL 35 AND own_rank GREATER 35 AND own_rank LESS 50)
      string(APPEND problems "  ${rel}: includes ${shown}: the ${own_name} sees the service interfaces only, not the ${name}\n")
    endif()
  endforeach()
endforeach()

if(problems)
  message(FATAL_ERROR "Includes that go the wrong way between layers:\n${problems}")
endif()
file(WRITE "${STAMP}" "")
