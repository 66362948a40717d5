# Turns a data file into a C++ header holding its bytes, so the program
# carries the file in itself and needs no install path to find it.
# Run as: cmake -DINPUT=<file> -DOUTPUT=<header> -DNAME=<identifier> -P embed_file.cmake
# The header defines pc::embedded::<NAME>, a std::string_view of the bytes.
file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
get_filename_component(source_name "${INPUT}" NAME)
file(WRITE "${OUTPUT}.tmp"
"// Generated at build time from ${source_name} by cmake/embed_file.cmake; do not edit.\n"
"#pragma once\n\n#include <string_view>\n\nnamespace pc::embedded {\n\n"
"inline constexpr char ${NAME}_bytes[] = {\n    ${bytes}'\\0'};\n"
"inline constexpr std::string_view ${NAME}(${NAME}_bytes, sizeof ${NAME}_bytes - 1);\n\n"
"}  // namespace pc::embedded\n")
# Only a changed file touches the header, so a rerun recompiles nothing.
configure_file("${OUTPUT}.tmp" "${OUTPUT}" COPYONLY)
file(REMOVE "${OUTPUT}.tmp")
