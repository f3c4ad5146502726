# Checks of the source tree itself, run by CTest beside the suites: the house
# rules that review alone would not keep.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

# No file includes a header of a layer above its own (ARCHITECTURE.md, Layers).
add_test(NAME layering COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/check_layers.py ${CMAKE_SOURCE_DIR})
add_test(NAME layering_rule COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/check_layers_test.py)

# Every C++ file is laid out as .clang-format says (scripts/format.sh fixes it).
add_test(NAME format_check COMMAND ${CMAKE_SOURCE_DIR}/scripts/format.sh --check)
