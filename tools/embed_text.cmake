# Writes a C++ source whose one function returns the bytes of a text file,
# so scripts the program installs into other programs travel inside it.
# Run as: cmake -DINPUT=<file> -DOUTPUT=<cpp> -DHEADER=<include> -DFUNCTION=<name> -P embed_text.cmake
file(READ "${INPUT}" content)
set(delimiter "tolvane_text")
string(FIND "${content}" ")${delimiter}\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} holds the raw-string delimiter )${delimiter}\"")
endif()
file(WRITE "${OUTPUT}.tmp" "// Generated from ${INPUT}; edit that file instead.
#include \"${HEADER}\"

namespace tolvane {

std::string_view ${FUNCTION}() {
    static constexpr char text[] = R\"${delimiter}(${content})${delimiter}\";
    return {text, sizeof text - 1};
}

}  // namespace tolvane
")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
