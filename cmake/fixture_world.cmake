# The fixture world: static documents from tests/fixtures/world, overlaid by the jars built here
# from tests/fixtures/java into ${PROJECT_BINARY_DIR}/fixture_world.

# Debian's cpp-httplib is a compiled library; its pkg-config flags also name the compression
# options it was built with, which the header's declarations must match.
pkg_check_modules(CPP_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)

set(VELMORA_FIXTURE_WORLD_DIR ${PROJECT_BINARY_DIR}/fixture_world)

target_link_libraries(velmora_test_support PUBLIC PkgConfig::CPP_HTTPLIB)
target_compile_definitions(velmora_test_support PRIVATE
    VELMORA_WORLD_SOURCE_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures/world"
    VELMORA_WORLD_BUILD_DIR="${VELMORA_FIXTURE_WORLD_DIR}")
set(VELMORA_SALTED_WORLD_DIR ${PROJECT_BINARY_DIR}/fixture_world_salted)
# Tests that run the fixture jars (or a server) use the same JVM as the build.
target_compile_definitions(velmora_test_support INTERFACE
    VELMORA_JAVA_EXECUTABLE="${Java_JAVA_EXECUTABLE}"
    VELMORA_FIXTURE_WORLD_DIR="${VELMORA_FIXTURE_WORLD_DIR}"
    VELMORA_SALTED_WORLD_DIR="${VELMORA_SALTED_WORLD_DIR}")

# The jars are compiled for Java 8 like the real artifacts they stand in for, then the world
# generator packs them and writes the generated documents beside them.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(fixture_java_dir ${PROJECT_SOURCE_DIR}/tests/fixtures/java)
set(fixture_classes_dir ${PROJECT_BINARY_DIR}/fixture_classes)
set(fixture_world_stamp ${PROJECT_BINARY_DIR}/fixture_world.stamp)
file(GLOB_RECURSE fixture_java_inputs CONFIGURE_DEPENDS ${fixture_java_dir}/*)
file(GLOB_RECURSE fixture_static_inputs CONFIGURE_DEPENDS
     ${PROJECT_SOURCE_DIR}/tests/fixtures/world/*)

set(fixture_compile_commands "")
foreach(kind fabric-loader quilt-loader zarn minecraft-server)
  file(GLOB_RECURSE kind_sources CONFIGURE_DEPENDS ${fixture_java_dir}/${kind}/*.java)
  list(APPEND fixture_compile_commands
       COMMAND ${Java_JAVAC_EXECUTABLE} --release 8 -nowarn -encoding UTF-8
               -d ${fixture_classes_dir}/${kind} ${kind_sources})
endforeach()

add_custom_command(
  OUTPUT ${fixture_world_stamp}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${fixture_classes_dir}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${fixture_classes_dir}/library
  COMMAND ${CMAKE_COMMAND} -E copy ${fixture_java_dir}/library/velmora-fixture-library.txt
          ${fixture_classes_dir}/library/
  ${fixture_compile_commands}
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/fixtures/make_world.py
          --static ${PROJECT_SOURCE_DIR}/tests/fixtures/world --classes ${fixture_classes_dir}
          --out ${VELMORA_FIXTURE_WORLD_DIR} --stamp ${fixture_world_stamp}
  DEPENDS ${PROJECT_SOURCE_DIR}/tests/fixtures/make_world.py ${fixture_java_inputs}
          ${fixture_static_inputs}
  COMMENT "Building the fixture world"
  VERBATIM)
# The same world with a salt in every jar: other digests, sizes and bytes. The suites that
# download jars run against it as well (see the top-level CMakeLists.txt), which proves that
# no test takes a generated file's digest, size or bytes from a literal.
set(salted_world_stamp ${PROJECT_BINARY_DIR}/fixture_world_salted.stamp)
add_custom_command(
  OUTPUT ${salted_world_stamp}
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/fixtures/make_world.py
          --static ${PROJECT_SOURCE_DIR}/tests/fixtures/world --classes ${fixture_classes_dir}
          --salt salted --out ${VELMORA_SALTED_WORLD_DIR} --stamp ${salted_world_stamp}
  DEPENDS ${fixture_world_stamp}
  COMMENT "Building the salted fixture world"
  VERBATIM)
add_custom_target(velmora_fixture_world DEPENDS ${fixture_world_stamp} ${salted_world_stamp})
add_dependencies(velmora_test_support velmora_fixture_world)
