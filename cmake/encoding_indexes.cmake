# The decoding tables of velmora_net_http, generated at build time from the index files in
# data/encoding into generated/encoding/single_byte_indexes.hpp and multi_byte_indexes.hpp.
set(velmora_single_byte_encodings
    ibm866 iso-8859-2 iso-8859-3 iso-8859-4 iso-8859-5 iso-8859-6 iso-8859-7 iso-8859-8
    iso-8859-10 iso-8859-13 iso-8859-14 iso-8859-15 iso-8859-16 koi8-r koi8-u macintosh
    windows-874 windows-1250 windows-1251 windows-1252 windows-1253 windows-1254 windows-1255
    windows-1256 windows-1257 windows-1258 x-mac-cyrillic)
# The tables the multi-byte decoders look pointers up in, and the one they search for a range.
# (index-iso-2022-jp-katakana.txt serves encoding only; no decoder reads it.)
set(velmora_multi_byte_indexes big5 euc-kr gb18030 jis0208 jis0212)
set(velmora_range_indexes gb18030-ranges)

set(velmora_encoding_inputs "")
foreach(name IN LISTS velmora_single_byte_encodings velmora_multi_byte_indexes
                      velmora_range_indexes)
  list(APPEND velmora_encoding_inputs ${PROJECT_SOURCE_DIR}/data/encoding/index-${name}.txt)
endforeach()
list(JOIN velmora_single_byte_encodings "," velmora_single_byte_names)
list(JOIN velmora_multi_byte_indexes "," velmora_multi_byte_names)
list(JOIN velmora_range_indexes "," velmora_range_names)
set(velmora_encoding_dir ${PROJECT_BINARY_DIR}/generated/encoding)
set(velmora_encoding_headers ${velmora_encoding_dir}/single_byte_indexes.hpp
                             ${velmora_encoding_dir}/multi_byte_indexes.hpp)
set(velmora_encoding_generator ${PROJECT_SOURCE_DIR}/cmake/generate_encoding_indexes.cmake)

add_custom_command(
  OUTPUT ${velmora_encoding_headers}
  COMMAND ${CMAKE_COMMAND} -DDATA_DIR=${PROJECT_SOURCE_DIR}/data/encoding
          -DSINGLE_BYTE=${velmora_single_byte_names} -DMULTI_BYTE=${velmora_multi_byte_names}
          -DRANGES=${velmora_range_names} -DOUTPUT_DIR=${velmora_encoding_dir}
          -P ${velmora_encoding_generator}
  DEPENDS ${velmora_encoding_inputs} ${velmora_encoding_generator}
  COMMENT "Generating the decoding tables"
  VERBATIM)
# As sources of the library, the headers are generated before anything in it compiles.
target_sources(velmora_net_http PRIVATE ${velmora_encoding_headers})
