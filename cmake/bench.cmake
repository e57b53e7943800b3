# Benchmarks: programs of their own, built with the tests but never run by them.
if(TARGET velmora_test_support)
  get_target_property(velmora_bench_support_type velmora_test_support TYPE)
  file(GLOB velmora_bench_downloads_sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_LIST_DIR}/../bench/downloads/*.cpp)
  if(velmora_bench_downloads_sources AND NOT velmora_bench_support_type STREQUAL "INTERFACE_LIBRARY")
    add_executable(bench_downloads EXCLUDE_FROM_ALL ${velmora_bench_downloads_sources})
    target_link_libraries(bench_downloads PRIVATE velmora_net_http velmora_test_support fmt::fmt)
  endif()
endif()
