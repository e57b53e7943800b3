# libFuzzer builds of the fuzz targets (-DVELMORA_FUZZ=ON, with CC=clang-19 CXX=clang++-19):
# executables libfuzzer_<target>, coverage-guided, with AddressSanitizer and
# UndefinedBehaviorSanitizer. scripts/fuzz configures, builds and runs them.

if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "VELMORA_FUZZ needs clang: configure with CC=clang-19 CXX=clang++-19")
endif()

set(velmora_fuzz_sanitizers -fsanitize=address,undefined -fno-sanitize-recover=undefined
                            -fno-omit-frame-pointer)
# Every module library gets the coverage instrumentation that guides libFuzzer.
get_property(velmora_fuzz_all_targets DIRECTORY ${PROJECT_SOURCE_DIR} PROPERTY BUILDSYSTEM_TARGETS)
foreach(target IN LISTS velmora_fuzz_all_targets)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "STATIC_LIBRARY" AND target MATCHES "^velmora_")
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link ${velmora_fuzz_sanitizers})
  endif()
endforeach()

add_library(velmora_libfuzzer_support STATIC ${PROJECT_SOURCE_DIR}/fuzz/fuzz_support.cpp)
target_link_libraries(velmora_libfuzzer_support PUBLIC velmora_settings)
target_include_directories(velmora_libfuzzer_support PUBLIC ${PROJECT_SOURCE_DIR}/fuzz)
target_compile_options(velmora_libfuzzer_support PRIVATE ${velmora_fuzz_sanitizers})

function(velmora_fuzz_define name source library)
  add_executable(libfuzzer_${name} ${PROJECT_SOURCE_DIR}/fuzz/targets/${source})
  target_link_libraries(libfuzzer_${name} PRIVATE velmora_libfuzzer_support ${library})
  target_compile_definitions(libfuzzer_${name} PRIVATE ${ARGN})
  target_compile_options(libfuzzer_${name} PRIVATE -fsanitize=fuzzer ${velmora_fuzz_sanitizers})
  target_link_options(libfuzzer_${name} PRIVATE -fsanitize=fuzzer ${velmora_fuzz_sanitizers})
  set_property(GLOBAL APPEND PROPERTY VELMORA_LIBFUZZER_TARGETS libfuzzer_${name})
endfunction()

include(${PROJECT_SOURCE_DIR}/fuzz/targets.cmake)
get_property(velmora_libfuzzer_targets GLOBAL PROPERTY VELMORA_LIBFUZZER_TARGETS)
add_custom_target(libfuzzer_all DEPENDS ${velmora_libfuzzer_targets})
