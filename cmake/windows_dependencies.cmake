# The dependencies of the Windows build. libcurl (with Schannel), libzip and GoogleTest are
# static libraries that scripts/build-windows built into CMAKE_PREFIX_PATH; fmt, spdlog,
# nlohmann-json and CLI11 are used header-only from their Debian packages, whose include folders
# VELMORA_WINDOWS_HEADERS links to.
set(VELMORA_WINDOWS_HEADERS "" CACHE PATH "Folder linking to the header-only libraries")
if(NOT IS_DIRECTORY "${VELMORA_WINDOWS_HEADERS}/fmt")
  message(FATAL_ERROR "VELMORA_WINDOWS_HEADERS must name the header-only libraries (see scripts/build-windows)")
endif()

# zlib is linked in from its static archive, named outright: left to FindZLIB, CMake takes the
# import library of zlib1.dll, a DLL that Windows does not have. The target stands before the
# packages that need it look for zlib, so they take this one.
find_library(VELMORA_ZLIB_ARCHIVE NAMES libz.a REQUIRED)
find_path(VELMORA_ZLIB_INCLUDE_DIR zlib.h REQUIRED)
add_library(ZLIB::ZLIB STATIC IMPORTED)
set_target_properties(ZLIB::ZLIB PROPERTIES IMPORTED_LOCATION "${VELMORA_ZLIB_ARCHIVE}"
                                            INTERFACE_INCLUDE_DIRECTORIES "${VELMORA_ZLIB_INCLUDE_DIR}")
set(ZLIB_LIBRARY "${VELMORA_ZLIB_ARCHIVE}")
find_package(CURL CONFIG REQUIRED)
find_package(libzip CONFIG REQUIRED)
add_library(velmora_libzip INTERFACE)
target_link_libraries(velmora_libzip INTERFACE libzip::zip)

function(velmora_header_only name)
  add_library(${name} INTERFACE IMPORTED GLOBAL)
  target_include_directories(${name} SYSTEM INTERFACE ${VELMORA_WINDOWS_HEADERS})
  target_compile_definitions(${name} INTERFACE ${ARGN})
endfunction()
velmora_header_only(fmt::fmt FMT_HEADER_ONLY)
velmora_header_only(spdlog::spdlog FMT_HEADER_ONLY SPDLOG_FMT_EXTERNAL)
velmora_header_only(nlohmann_json::nlohmann_json)
velmora_header_only(CLI11::CLI11)

# One executable to ship: the C and C++ runtimes and winpthread linked in. Unicode Windows API
# throughout; nothing of the old ANSI one is used.
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)
add_link_options(-static -static-libgcc -static-libstdc++)
# GCC 12 at -O3 reports overlapping copies inside libstdc++'s own std::string code that cannot
# happen (a known false positive of this compiler version).
add_compile_options(-Wno-restrict)
