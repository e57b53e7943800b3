# Short, repeatable fuzz runs in the ordinary test build: every fuzz target linked with our own
# driver (fuzz/driver_main.cpp), run over its seed corpus and a bounded number of deterministic
# mutations as the test fuzz_<target>. Failing inputs are saved under <build>/fuzz-artifacts.

set(VELMORA_FUZZ_RUNS 20000 CACHE STRING "Mutated inputs per fuzz test, at most")
set(VELMORA_FUZZ_SECONDS 3 CACHE STRING "Seconds per fuzz test, at most")
set(velmora_fuzz_artifacts ${PROJECT_BINARY_DIR}/fuzz-artifacts)
file(MAKE_DIRECTORY ${velmora_fuzz_artifacts})

add_library(velmora_fuzz_support STATIC ${PROJECT_SOURCE_DIR}/fuzz/fuzz_support.cpp)
target_link_libraries(velmora_fuzz_support PUBLIC velmora_settings)
target_include_directories(velmora_fuzz_support PUBLIC ${PROJECT_SOURCE_DIR}/fuzz)
add_library(velmora_fuzz_driver OBJECT ${PROJECT_SOURCE_DIR}/fuzz/driver_main.cpp)
target_link_libraries(velmora_fuzz_driver PRIVATE velmora_settings)

function(velmora_fuzz_define name source library)
  add_executable(fuzz_${name} ${PROJECT_SOURCE_DIR}/fuzz/targets/${source})
  target_link_libraries(fuzz_${name} PRIVATE velmora_fuzz_driver velmora_fuzz_support ${library})
  target_compile_definitions(fuzz_${name} PRIVATE ${ARGN})
  add_test(NAME fuzz_${name}
           COMMAND fuzz_${name} --runs=${VELMORA_FUZZ_RUNS} --seconds=${VELMORA_FUZZ_SECONDS}
                   --artifact-prefix=${velmora_fuzz_artifacts}/
                   ${PROJECT_SOURCE_DIR}/fuzz/corpus/${name})
  set_tests_properties(fuzz_${name} PROPERTIES TIMEOUT 300)
endfunction()

include(${PROJECT_SOURCE_DIR}/fuzz/targets.cmake)
