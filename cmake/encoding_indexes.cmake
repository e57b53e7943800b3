# The single-byte decoding tables of velmora_net_http, generated at build time from the index
# files in data/encoding into generated/encoding/single_byte_indexes.hpp.
set(velmora_single_byte_encodings
    ibm866 iso-8859-2 iso-8859-3 iso-8859-4 iso-8859-5 iso-8859-6 iso-8859-7 iso-8859-8
    iso-8859-10 iso-8859-13 iso-8859-14 iso-8859-15 iso-8859-16 koi8-r koi8-u macintosh
    windows-874 windows-1250 windows-1251 windows-1252 windows-1253 windows-1254 windows-1255
    windows-1256 windows-1257 windows-1258 x-mac-cyrillic)

set(velmora_single_byte_inputs "")
foreach(name IN LISTS velmora_single_byte_encodings)
  list(APPEND velmora_single_byte_inputs ${PROJECT_SOURCE_DIR}/data/encoding/index-${name}.txt)
endforeach()
list(JOIN velmora_single_byte_encodings "," velmora_single_byte_names)
set(velmora_single_byte_header ${PROJECT_BINARY_DIR}/generated/encoding/single_byte_indexes.hpp)
set(velmora_single_byte_generator ${PROJECT_SOURCE_DIR}/cmake/generate_single_byte_indexes.cmake)

add_custom_command(
  OUTPUT ${velmora_single_byte_header}
  COMMAND ${CMAKE_COMMAND} -DDATA_DIR=${PROJECT_SOURCE_DIR}/data/encoding
          -DENCODINGS=${velmora_single_byte_names} -DOUTPUT=${velmora_single_byte_header}
          -P ${velmora_single_byte_generator}
  DEPENDS ${velmora_single_byte_inputs} ${velmora_single_byte_generator}
  COMMENT "Generating the single-byte decoding tables"
  VERBATIM)
# As a source of the library, the header is generated before anything in it compiles.
target_sources(velmora_net_http PRIVATE ${velmora_single_byte_header})
