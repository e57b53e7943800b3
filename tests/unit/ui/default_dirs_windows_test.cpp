/*
 * Runs the same directory helpers on paths written with drive letters, where the join puts in a
 * backslash. The table checks the three results for each environment, and a second test calls
 * join_dir directly. Together they show that a trailing backslash or slash already on the base is
 * kept, and that the fallback is the drive root.
 */
#include "ui/default_dirs.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace velmora::ui {
namespace {

// One table row, with the same fields and naming rule as the POSIX table.
struct WindowsDirCase {
    std::string name;
    DirEnvironment environment;
    std::string launcher;
    std::string output;
    std::string server;
};

class DefaultDirsWindowsTest : public ::testing::TestWithParam<WindowsDirCase> {};

TEST_P(DefaultDirsWindowsTest, JoinsWithBackslashes) {
    const WindowsDirCase& c = GetParam();
    EXPECT_EQ(launcher_dir_from(c.environment), c.launcher);
    EXPECT_EQ(output_dir_from(c.environment), c.output);
    EXPECT_EQ(server_dir_from(c.environment), c.server);
}

// EndingInSlash keeps the forward slash and adds nothing, so D:/work/ plus server gives
// D:/work/server. HomeOnly shows the launcher ignoring the home and falling to C:\, while output
// and server use the home. NothingAtAll gives C:\server, with no extra separator after the root.
INSTANTIATE_TEST_SUITE_P(
    Table, DefaultDirsWindowsTest,
    ::testing::Values(WindowsDirCase{"Roaming",
                                     {"C:\\Users\\Zo\xC3\xAB\\AppData\\Roaming", "D:\\work",
                                      "C:\\Users\\Zo\xC3\xAB"},
                                     "C:\\Users\\Zo\xC3\xAB\\AppData\\Roaming\\.minecraft",
                                     "D:\\work",
                                     "D:\\work\\server"},
                      WindowsDirCase{"EndingInBackslash",
                                     {"C:\\Roaming\\", "D:\\", std::nullopt},
                                     "C:\\Roaming\\.minecraft",
                                     "D:\\",
                                     "D:\\server"},
                      WindowsDirCase{"EndingInSlash",
                                     {"C:/Roaming/", "D:/work/", std::nullopt},
                                     "C:/Roaming/.minecraft",
                                     "D:/work/",
                                     "D:/work/server"},
                      WindowsDirCase{"NothingAtAll",
                                     {std::nullopt, std::nullopt, std::nullopt},
                                     "C:\\",
                                     "C:\\",
                                     "C:\\server"},
                      WindowsDirCase{"HomeOnly",
                                     {std::nullopt, std::nullopt, "C:\\Users\\a"},
                                     "C:\\",
                                     "C:\\Users\\a",
                                     "C:\\Users\\a\\server"}),
    [](const ::testing::TestParamInfo<WindowsDirCase>& info) { return info.param.name; });

TEST(JoinDirWindowsTest, OneBackslashBetween) {
    EXPECT_EQ(join_dir("C:\\a", "b"), "C:\\a\\b");
    EXPECT_EQ(join_dir("C:\\a\\", "b"), "C:\\a\\b");
    EXPECT_EQ(join_dir("C:/a/", "b"), "C:/a/b");
    // An empty base gives the bare part, with no leading separator.
    EXPECT_EQ(join_dir("", "b"), "b");
}

} // namespace
} // namespace velmora::ui
