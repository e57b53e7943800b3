# velmora-fixture-server: the fixture HTTPS server as a program of its own, for the offline demo
# and for looking at the fixture world by hand.
add_executable(velmora-fixture-server ${PROJECT_SOURCE_DIR}/tools/fixture_server/main.cpp)
target_link_libraries(velmora-fixture-server PRIVATE velmora_test_support fmt::fmt)
add_dependencies(velmora-fixture-server velmora_fixture_world)
