# velmora-fixture-server: the fixture HTTPS server as a program of its own, for the offline demo
# and for looking at the fixture world by hand.
if(TARGET velmora_test_support)
  get_target_property(velmora_tools_support_type velmora_test_support TYPE)
  if(NOT velmora_tools_support_type STREQUAL "INTERFACE_LIBRARY")
    add_executable(velmora-fixture-server ${PROJECT_SOURCE_DIR}/tools/fixture_server/main.cpp)
    target_link_libraries(velmora-fixture-server PRIVATE velmora_test_support fmt::fmt)
    if(TARGET velmora_fixture_world)
      add_dependencies(velmora-fixture-server velmora_fixture_world)
    endif()
  endif()
endif()
