#include "platform/console.hpp"

#include <gtest/gtest.h>

#include <string>

namespace velmora::platform {
namespace {

// Standard output while the test captures it into a file.
constexpr int k_stdout_fd = 1;

TEST(ConsoleTest, AFileIsNoTerminalAndGetsTheBytesAsTheyAre) {
    // No "\r\n": the capture is read back in text mode on Windows, which would fold it (the
    // Windows test checks line ends byte for byte).
    std::string bytes = "line one\nline two \xC3\xA9\r\x1b[2K\n";
    for (int i = 0; i < 20000; ++i) {
        bytes += "0123456789\n";
    }
    ::testing::internal::CaptureStdout();
    const bool terminal = is_terminal(k_stdout_fd);
    const auto columns = terminal_columns(k_stdout_fd);
    write_all(k_stdout_fd, bytes);
    write_all(k_stdout_fd, "");
    const std::string written = ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(terminal);
    EXPECT_EQ(columns, std::nullopt);
    EXPECT_EQ(written.size(), bytes.size());
    EXPECT_TRUE(written == bytes);
}

TEST(ConsoleTest, AClosedDescriptorIsNeitherTerminalNorWritten) {
    EXPECT_FALSE(is_terminal(-1));
    EXPECT_EQ(terminal_columns(-1), std::nullopt);
    write_all(-1, "lost");
}

} // namespace
} // namespace velmora::platform
