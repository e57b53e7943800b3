# cmake -DDATA_DIR=<dir> -DSINGLE_BYTE=<name,...> -DMULTI_BYTE=<name,...> -DRANGES=<name,...>
#       -DOUTPUT_DIR=<dir> -P generate_encoding_indexes.cmake
# Writes the decoding tables made from <dir>/index-<name>.txt into <dir>/single_byte_indexes.hpp
# and <dir>/multi_byte_indexes.hpp:
# - SINGLE_BYTE: the code point of bytes 0x80-0xFF, U+FFFD where the index has no pointer;
# - MULTI_BYTE: the code point of every pointer up to the last one, 0 where the index has none;
# - RANGES: the index's (pointer, code point) pairs as they are, for a search by pointer.
cmake_minimum_required(VERSION 3.25)

# A data line is "<pointer>\t0x<code point>", then "\t<glyph> (<name>)" in most files.
set(data_line "^ *([0-9]+)\t0x([0-9A-Fa-f]+)(\t|$)")

function(read_index name out_lines)
  set(file ${DATA_DIR}/index-${name}.txt)
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "No index for ${name}: ${file}")
  endif()
  file(STRINGS ${file} lines REGEX "${data_line}")
  if(NOT lines)
    message(FATAL_ERROR "${file}: no data lines")
  endif()
  set(${out_lines} "${lines}" PARENT_SCOPE)
endfunction()

string(REPLACE "," ";" single_byte "${SINGLE_BYTE}")
string(REPLACE "," ";" multi_byte "${MULTI_BYTE}")
string(REPLACE "," ";" ranges "${RANGES}")

# Single-byte tables.
list(LENGTH single_byte count)
set(body "")
foreach(name IN LISTS single_byte)
  foreach(pointer RANGE 127)
    unset(slot_${pointer})
  endforeach()
  read_index(${name} lines)
  foreach(line IN LISTS lines)
    string(REGEX MATCH "${data_line}" line "${line}")
    set(pointer ${CMAKE_MATCH_1})
    set(hex ${CMAKE_MATCH_2})
    math(EXPR code_point "0x${hex}")
    # A single-byte index has 128 pointers, and its code points fit one UTF-16 unit.
    if(pointer GREATER 127 OR code_point GREATER 65535)
      message(FATAL_ERROR "index-${name}: pointer ${pointer} or code point 0x${hex} out of range")
    endif()
    if(DEFINED slot_${pointer})
      message(FATAL_ERROR "index-${name}: pointer ${pointer} given twice")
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

file(WRITE ${OUTPUT_DIR}/single_byte_indexes.hpp
"// Generated from the index files in data/encoding by cmake/generate_encoding_indexes.cmake.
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

# Multi-byte tables. The pointers of an index file ascend, which the loops below check.
string(REPEAT "[^,]*," 16 sixteen_entries)
set(body "")
foreach(name IN LISTS multi_byte)
  read_index(${name} lines)
  # Code points beyond U+FFFF (five or six hex digits) need 32-bit entries.
  set(type char16_t)
  if(lines MATCHES "\t0x0*[1-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f]")
    set(type char32_t)
  endif()
  set(entries "")
  set(next 0)
  foreach(line IN LISTS lines)
    string(REGEX MATCH "${data_line}" line "${line}")
    set(pointer ${CMAKE_MATCH_1})
    set(hex ${CMAKE_MATCH_2})
    if(pointer LESS next)
      message(FATAL_ERROR "index-${name}: pointer ${pointer} out of order or given twice")
    endif()
    # 0 marks a pointer the index lacks, so no pointer may map to U+0000.
    if(hex MATCHES "^0*$")
      message(FATAL_ERROR "index-${name}: pointer ${pointer} maps to U+0000")
    endif()
    while(next LESS pointer)
      string(APPEND entries "0,")
      math(EXPR next "${next} + 1")
    endwhile()
    string(APPEND entries "0x${hex},")
    math(EXPR next "${pointer} + 1")
  endforeach()
  # Sixteen entries a line.
  string(REGEX REPLACE "(${sixteen_entries})" "\\1\n    " entries "${entries}")
  string(MAKE_C_IDENTIFIER "${name}" identifier)
  string(APPEND body "
// index-${name}.txt: the code point of each pointer, 0 where it has none.
inline constexpr std::array<${type}, ${next}> k_${identifier} = {
    ${entries}};
")
endforeach()

foreach(name IN LISTS ranges)
  read_index(${name} lines)
  list(LENGTH lines count)
  set(entries "")
  set(next 0)
  foreach(line IN LISTS lines)
    string(REGEX MATCH "${data_line}" line "${line}")
    set(pointer ${CMAKE_MATCH_1})
    if(pointer LESS next)
      message(FATAL_ERROR "index-${name}: pointer ${pointer} out of order or given twice")
    endif()
    string(APPEND entries "    {${pointer}, 0x${CMAKE_MATCH_2}},\n")
    math(EXPR next "${pointer} + 1")
  endforeach()
  string(MAKE_C_IDENTIFIER "${name}" identifier)
  string(APPEND body "
// index-${name}.txt: where each range starts, in ascending order.
inline constexpr std::array<Range, ${count}> k_${identifier} = {{
${entries}}};
")
endforeach()

file(WRITE ${OUTPUT_DIR}/multi_byte_indexes.hpp
"// Generated from the index files in data/encoding by cmake/generate_encoding_indexes.cmake.
#pragma once

#include <array>
#include <cstdint>

namespace velmora::net::multi_byte {

// A range of pointers whose code points follow one another from `code_point` on.
struct Range {
    std::uint32_t pointer;
    char32_t code_point;
};
${body}
} // namespace velmora::net::multi_byte
")
