# The ICU data the web page needs, out of the full package that libicudata.a carries: only
# what the regular expressions read (emoji and layout properties; the rest of their
# properties is in ICU's code). The decimal separator, the other thing the game asks ICU for,
# comes from the browser on the web (services/device.cpp), so no locale's data is needed.
# Writes OUT/icudt72l_dat.c (the array, under the name ICU's code looks for).
#   cmake -DLIB=<libicudata.a> -DAR=<ar> -DNODE=<node> -DICUPKG=<icupkg> -DGENCCODE=<genccode>
#         -DEXTRACT=<icu_data.mjs> -DOUT=<folder> -P icu_data.cmake
cmake_policy(SET CMP0057 NEW)  # if(IN_LIST)
set(keep "uemoji.icu;ulayout.icu")
file(REMOVE_RECURSE "${OUT}")
file(MAKE_DIRECTORY "${OUT}/full" "${OUT}/small")
function(run)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${OUT}" RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "icu_data: ${ARGN} failed: ${out}")
  endif()
endfunction()
run("${AR}" x "${LIB}")
file(GLOB object "${OUT}/icudt*_dat.o")
if(NOT object)
  message(FATAL_ERROR "icu_data: no data object in ${LIB}")
endif()
get_filename_component(name "${object}" NAME_WE)    # icudt72l_dat
string(REGEX REPLACE "_dat$" "" name "${name}")     # icudt72l
run("${NODE}" "${EXTRACT}" "${object}" "${OUT}/full/${name}.dat")
run("${ICUPKG}" -l "${OUT}/full/${name}.dat" -o "${OUT}/all.txt")
file(STRINGS "${OUT}/all.txt" items)
set(drop "")
set(kept "")
foreach(item ${items})
  if(item IN_LIST keep)
    list(APPEND kept "${item}")
  else()
    string(APPEND drop "${item}\n")
  endif()
endforeach()
list(LENGTH kept n)
list(LENGTH keep wanted)
if(NOT n EQUAL wanted)
  message(FATAL_ERROR "icu_data: ${LIB} lacks some of ${keep}")
endif()
file(WRITE "${OUT}/drop.txt" "${drop}")
run("${ICUPKG}" -r "${OUT}/drop.txt" "${OUT}/full/${name}.dat" "${OUT}/small/${name}.dat")
run("${GENCCODE}" -d "${OUT}" "${OUT}/small/${name}.dat")
# ICU's code looks for the array without the byte-order letter (as scripts/web-libs.sh does).
file(READ "${OUT}/${name}_dat.c" text)
string(REGEX REPLACE "[lbe]$" "" base "${name}")
string(REPLACE "${name}_dat" "${base}_dat" text "${text}")
file(WRITE "${OUT}/${name}_dat.c" "${text}")
