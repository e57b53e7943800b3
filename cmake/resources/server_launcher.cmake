# The carried server launcher: its Java sources under resources/server_launcher are compiled for
# Java 8 and packed into a jar whose bytes do not depend on the build's time or file order, then
# embedded as velmora::resources::server_launcher_jar().
#
# The same file packs the jar when run as a script (cmake -P) with CLASSES, JAR_TOOL and OUTPUT.

if(CMAKE_SCRIPT_MODE_FILE)
  # Our own manifest, in the form `jar` writes one (CR LF, closed by an empty line) but without
  # the Created-By line that would name the build's JDK.
  file(WRITE ${CLASSES}/META-INF/MANIFEST.MF
       "Manifest-Version: 1.0\r\nMain-Class: net.velmoramc.server_launcher.ServerLauncher\r\n\r\n")
  file(GLOB_RECURSE classes RELATIVE ${CLASSES} ${CLASSES}/*.class)
  list(SORT classes)
  set(inputs -C ${CLASSES} META-INF/MANIFEST.MF)
  foreach(class IN LISTS classes)
    list(APPEND inputs -C ${CLASSES} ${class})
  endforeach()
  file(REMOVE ${OUTPUT})
  execute_process(
    COMMAND ${JAR_TOOL} --create --file ${OUTPUT} --no-manifest --date=1980-02-01T00:00:00Z ${inputs}
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "packing ${OUTPUT} failed: ${status}")
  endif()
  return()
endif()

set(velmora_launcher_source_dir ${PROJECT_SOURCE_DIR}/resources/server_launcher)
set(velmora_launcher_build_dir ${PROJECT_BINARY_DIR}/server_launcher)
set(velmora_launcher_jar ${velmora_launcher_build_dir}/server-launcher.jar)
file(GLOB_RECURSE velmora_launcher_sources CONFIGURE_DEPENDS ${velmora_launcher_source_dir}/*.java)

add_custom_command(
  OUTPUT ${velmora_launcher_jar}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${velmora_launcher_build_dir}/classes
  COMMAND ${Java_JAVAC_EXECUTABLE} --release 8 -encoding UTF-8 -Xlint:all -Xlint:-options -Werror
          -d ${velmora_launcher_build_dir}/classes ${velmora_launcher_sources}
  COMMAND ${CMAKE_COMMAND} -DCLASSES=${velmora_launcher_build_dir}/classes
          -DJAR_TOOL=${Java_JAR_EXECUTABLE} -DOUTPUT=${velmora_launcher_jar}
          -P ${CMAKE_CURRENT_LIST_FILE}
  DEPENDS ${velmora_launcher_sources} ${CMAKE_CURRENT_LIST_FILE}
  COMMENT "Building the server launcher jar"
  VERBATIM)

# Listing the jar as a source ties its custom command to the library that embeds it.
target_sources(velmora_resources PRIVATE ${velmora_launcher_jar})
velmora_embed(velmora_resources server_launcher_jar ${velmora_launcher_jar})
