# The Windows test programs: the unit tests that need nothing the Linux build alone has (the
# fixture HTTPS server, pseudo terminals, POSIX headers), one program per folder, each run
# whole under Wine (CMAKE_CROSSCOMPILING_EMULATOR) as one test, since Wine starts slowly.

# Sets `result` to TRUE when `file`, or a test header it includes, needs a POSIX header or
# call, or a Linux-only test helper.
function(velmora_linux_only_test file result)
  set(${result} FALSE PARENT_SCOPE)
  file(STRINGS ${file} lines REGEX "^#include|[^_a-z](setenv|unsetenv)\\(")
  get_filename_component(dir ${file} DIRECTORY)
  foreach(line IN LISTS lines)
    if(line MATCHES "<(sys/|unistd|fcntl|pwd|poll|spawn|arpa/|netinet/|openssl/|termios|pty)"
       OR line MATCHES "support/(fixture_server|plain_http_server|test_certificate|pseudo_terminal|live_process|run_process|held_lock|file_size_limit)"
       OR line MATCHES "(setenv|unsetenv)\\(")
      set(${result} TRUE PARENT_SCOPE)
      return()
    endif()
    set(header "")
    if(line MATCHES "#include \"(support/[a-z_]+\\.hpp)\"")
      set(header ${PROJECT_SOURCE_DIR}/tests/${CMAKE_MATCH_1})
    elseif(line MATCHES "#include \"([a-z_]+\\.hpp)\"")
      set(header ${dir}/${CMAKE_MATCH_1})
    endif()
    if(header AND EXISTS ${header})
      velmora_linux_only_test(${header} nested)
      if(nested)
        set(${result} TRUE PARENT_SCOPE)
        return()
      endif()
    endif()
  endforeach()
endfunction()

file(GLOB unit_dirs LIST_DIRECTORIES true ${PROJECT_SOURCE_DIR}/tests/unit/*)
foreach(dir IN LISTS unit_dirs)
  if(NOT IS_DIRECTORY ${dir})
    continue()
  endif()
  get_filename_component(module ${dir} NAME)
  file(GLOB all_sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  list(FILTER all_sources EXCLUDE REGEX "_posix_test\\.cpp$")
  set(test_sources "")
  foreach(source IN LISTS all_sources)
    # A Windows test's own headers (<fcntl.h> for _O_BINARY) are no sign of a Linux one.
    set(linux_only FALSE)
    if(NOT source MATCHES "_windows_test\\.cpp$")
      velmora_linux_only_test(${source} linux_only)
    endif()
    if(NOT linux_only)
      list(APPEND test_sources ${source})
    endif()
  endforeach()
  if(test_sources)
    add_executable(unit_${module} ${test_sources})
    target_link_libraries(unit_${module} PRIVATE velmora_${module} velmora_test_support
                          GTest::gtest GTest::gmock GTest::gtest_main)
    add_test(NAME windows.unit_${module} COMMAND unit_${module})
    set_tests_properties(windows.unit_${module} PROPERTIES TIMEOUT 600)
    list(APPEND velmora_windows_programs $<TARGET_FILE:unit_${module}>)
  endif()
endforeach()

# Runs a command in its console and reports the console's output state before and after it,
# for the wine.* end-to-end test of the state the installer leaves behind. Built beside
# velmora-installer.exe, where that test looks for it.
add_executable(velmora-console-probe ${PROJECT_SOURCE_DIR}/tests/windows/console_probe.cpp)
target_link_libraries(velmora-console-probe PRIVATE velmora_settings shell32)
list(APPEND velmora_windows_programs $<TARGET_FILE:velmora-console-probe>)

# A stand-in for the java that `server ... run` starts, which records where it started, for the
# wine.* end-to-end tests of the server's working directory. Built beside velmora-installer.exe.
add_executable(velmora-start-probe ${PROJECT_SOURCE_DIR}/tests/windows/start_probe.cpp)
target_link_libraries(velmora-start-probe PRIVATE velmora_settings)
list(APPEND velmora_windows_programs $<TARGET_FILE:velmora-start-probe>)

# Every program must start on a bare Windows: no DLL beyond the system's own, which Wine would
# hide by lending its copies.
list(APPEND velmora_windows_programs $<TARGET_FILE:velmora-installer>)
add_test(NAME windows.system_dlls_only
         COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} "-DPROGRAMS=${velmora_windows_programs}"
                 -P ${PROJECT_SOURCE_DIR}/cmake/check_windows_imports.cmake)
