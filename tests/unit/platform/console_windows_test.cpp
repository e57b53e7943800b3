/*
 * Checks the Windows console helpers. write_all must put bytes into a file unchanged, even through
 * a descriptor opened in text mode. A file descriptor is no terminal and has no column count.
 * prepare_console must leave standard output and standard error in binary mode.
 */
#include "platform/console.hpp"
#include "platform/utf8.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace velmora::platform {
namespace {

TEST(ConsoleWindowsTest, WritesReachTheFileWithoutLineEndTranslation) {
    testing::TempDir temp;
    const std::filesystem::path path = temp.path() / utf8_path("out \xC3\xA9.txt");
    const HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    // A text-mode descriptor: the runtime would turn "\n" into "\r\n" if it wrote the bytes.
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_TEXT | _O_WRONLY);
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(is_terminal(fd));
    EXPECT_EQ(terminal_columns(fd), std::nullopt);
    write_all(fd, "a\nb\r\n\xC3\xA9\n");
    ::_close(fd);
    std::ifstream file(path, std::ios::binary);
    const std::string content{std::istreambuf_iterator<char>(file),
                              std::istreambuf_iterator<char>()};
    // The "\r\n" stays as written and the lone "\n" gets no "\r", so the bytes did not pass
    // through the runtime's text translation.
    EXPECT_EQ(content, "a\nb\r\n\xC3\xA9\n");
}

TEST(ConsoleWindowsTest, PreparedStandardStreamsAreBinary) {
    prepare_console();
    // _setmode gives the mode it replaces.
    EXPECT_EQ(::_setmode(::_fileno(stdout), _O_BINARY), _O_BINARY);
    EXPECT_EQ(::_setmode(::_fileno(stderr), _O_BINARY), _O_BINARY);
    restore_console();
}

} // namespace
} // namespace velmora::platform
