# cmake -DDATA_DIR=<dir> -DENCODINGS=<name,name,...> -DOUTPUT=<header> -P generate_single_byte_indexes.cmake
# Writes the decoding tables of the single-byte encodings from <dir>/index-<name>.txt: for each
# encoding the code point of bytes 0x80-0xFF, U+FFFD where the index has no pointer.
cmake_minimum_required(VERSION 3.25)

string(REPLACE "," ";" encodings "${ENCODINGS}")
list(LENGTH encodings count)

set(body "")
foreach(name IN LISTS encodings)
  set(file ${DATA_DIR}/index-${name}.txt)
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "No index for ${name}: ${file}")
  endif()
  foreach(pointer RANGE 127)
    unset(slot_${pointer})
  endforeach()
  # Only the data lines: "<pointer>\t0x<code point>\t<glyph> (<name>)".
  file(STRINGS ${file} lines REGEX "^ *[0-9]+\t0x[0-9A-Fa-f]+\t")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^ *([0-9]+)\t0x([0-9A-Fa-f]+)\t")
      message(FATAL_ERROR "${file}: unreadable line \"${line}\"")
    endif()
    set(pointer ${CMAKE_MATCH_1})
    set(hex ${CMAKE_MATCH_2})
    math(EXPR code_point "0x${hex}")
    # A single-byte index has 128 pointers, and its code points fit one UTF-16 unit.
    if(pointer GREATER 127 OR code_point GREATER 65535)
      message(FATAL_ERROR "${file}: pointer ${pointer} or code point 0x${hex} out of range")
    endif()
    if(DEFINED slot_${pointer})
      message(FATAL_ERROR "${file}: pointer ${pointer} given twice")
    endif()
    set(slot_${pointer} "0x${hex}")
  endforeach()
  string(APPEND body "    {\"${name}\",\n     {{")
  foreach(pointer RANGE 127)
    if(DEFINED slot_${pointer})
      string(APPEND body "${slot_${pointer}}")
    else()
      string(APPEND body "0xFFFD")
    endif()
    if(pointer LESS 127)
      math(EXPR column "(${pointer} + 1) % 8")
      if(column EQUAL 0)
        string(APPEND body ",\n       ")
      else()
        string(APPEND body ", ")
      endif()
    endif()
  endforeach()
  string(APPEND body "}}},\n")
endforeach()

set(content "// Generated from the index files in data/encoding by cmake/generate_single_byte_indexes.cmake.
#pragma once

#include <array>
#include <string_view>

namespace velmora::net::single_byte {

struct Index {
    std::string_view encoding; // the index file's name, lower case
    std::array<char16_t, 128> code_points; // of bytes 0x80-0xFF; U+FFFD where unmapped
};

inline constexpr std::array<Index, ${count}> k_indexes = {{
${body}}};

} // namespace velmora::net::single_byte
")

file(WRITE ${OUTPUT} "${content}")
