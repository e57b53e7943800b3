# The fixture world: static documents from tests/fixtures/world, overlaid by the jars built here
# from tests/fixtures/java into ${PROJECT_BINARY_DIR}/fixture_world.

# Debian's cpp-httplib is a compiled library; its pkg-config flags also name the compression
# options it was built with, which the header's declarations must match.
pkg_check_modules(CPP_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)

set(VELMORA_FIXTURE_WORLD_DIR ${PROJECT_BINARY_DIR}/fixture_world)

get_target_property(velmora_test_support_type velmora_test_support TYPE)
if(NOT velmora_test_support_type STREQUAL "INTERFACE_LIBRARY")
  target_link_libraries(velmora_test_support PUBLIC PkgConfig::CPP_HTTPLIB)
  target_compile_definitions(velmora_test_support PRIVATE
      VELMORA_WORLD_SOURCE_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures/world"
      VELMORA_WORLD_BUILD_DIR="${VELMORA_FIXTURE_WORLD_DIR}")
endif()
