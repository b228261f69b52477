# Turns catalogue.tsv (period, composer, comma-separated instrumentations, tab-separated)
# into a C++ source with one row per composer entry, in file order.
# Usage: cmake -DINPUT=catalogue.tsv -DOUTPUT=catalogue_rows.cpp -P generate_catalogue.cmake
cmake_minimum_required(VERSION 3.25)

file(STRINGS "${INPUT}" _lines ENCODING UTF-8)
set(_rows "")
set(_count 0)
set(_number 0)
foreach(_line IN LISTS _lines)
  math(EXPR _number "${_number} + 1")
  string(REGEX REPLACE "\r$" "" _line "${_line}")
  if(_line STREQUAL "" OR _line MATCHES "^#")
    continue()
  endif()
  # The entries are plain letters, blanks, commas and hyphens; anything else (a quote, a
  # backslash, a semicolon CMake would split at) would need escaping and is refused instead.
  if(NOT _line MATCHES "^([A-Za-z -]+)\t([A-Za-z ,-]+)\t([A-Za-z ,-]+)$")
    message(FATAL_ERROR "${INPUT}:${_number}: expected period, composer and instrumentations "
                        "separated by tabs, in plain letters, blanks, commas and hyphens")
  endif()
  string(APPEND _rows "    {\"${CMAKE_MATCH_1}\", \"${CMAKE_MATCH_2}\", \"${CMAKE_MATCH_3}\"},\n")
  math(EXPR _count "${_count} + 1")
endforeach()
if(_count EQUAL 0)
  message(FATAL_ERROR "${INPUT} lists no composer")
endif()

set(_source "// Generated from catalogue.tsv by cmake/generate_catalogue.cmake; edit that file instead.
#include \"screens/catalogue.h\"

namespace tremolark {

namespace {

constexpr CatalogueRow kRows[] = {
${_rows}};

}  // namespace

std::span<const CatalogueRow> catalogueRows() { return kRows; }

}  // namespace tremolark
")
file(WRITE "${OUTPUT}" "${_source}")
