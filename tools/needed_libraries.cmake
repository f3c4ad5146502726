# Writes a linker response file naming every shared library a linked
# program names in its dynamic section, one "-l:<soname>" a line, so that
# another program can be linked to exactly the same libraries.
#   cmake -DREADELF=<readelf> -DPROGRAM=<file> -DOUT=<response file> -P needed_libraries.cmake
execute_process(COMMAND ${READELF} --dynamic ${PROGRAM}
  OUTPUT_VARIABLE dynamic RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "reading the dynamic section of ${PROGRAM} failed")
endif()
string(REGEX MATCHALL "\\(NEEDED\\)[^[]*\\[[^]]+\\]" entries "${dynamic}")
set(lines "")
foreach(entry IN LISTS entries)
  string(REGEX REPLACE ".*\\[([^]]+)\\]" "\\1" soname "${entry}")
  string(APPEND lines "-l:${soname}\n")
endforeach()
if(lines STREQUAL "")
  message(FATAL_ERROR "${PROGRAM} names no shared library")
endif()
# Rewritten only when it changes, so the reference relinks only then.
file(CONFIGURE OUTPUT ${OUT} CONTENT "${lines}" @ONLY)
