/*
 * Checks that non-ASCII values in APPDATA, USERPROFILE, HOME and the working directory reach
 * read_dir_environment and the default directory functions as UTF-8 text. The fixture saves the
 * three variables in SetUp and restores them, along with the starting working directory, in
 * TearDown.
 */
#include "platform/environment.hpp"
#include "platform/utf8.hpp"
#include "ui/default_dirs.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmora::ui {
namespace {

namespace fs = std::filesystem;

// Puts the variables and the working directory back as they were.
class UnicodeEnvironmentTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* name : {"APPDATA", "USERPROFILE", "HOME"}) {
            m_saved.emplace_back(name, platform::environment_variable(name));
        }
    }
    void TearDown() override {
        for (const auto& [name, value] : m_saved) {
            platform::set_environment_variable(name, value);
        }
        // Moves out of the temporary directory so later tests don't start inside it.
        fs::current_path(m_start);
    }

  private:
    // Set at construction, before SetUp runs, so it holds the directory from before the test
    // changed it.
    fs::path m_start = fs::current_path();
    std::vector<std::pair<const char*, std::optional<std::string>>> m_saved;
};

TEST_F(UnicodeEnvironmentTest, NonAsciiDirectoriesReachTheDefaultsAsUtf8) {
    testing::TempDir temp;
    const fs::path cwd =
        temp.path() / platform::utf8_path("donn\xC3\xA9\x65s \xE6\x97\xA5\xE6\x9C\xAC");
    fs::create_directory(cwd);
    fs::current_path(cwd);
    // The expected text is read back from the working directory rather than built from cwd.
    const std::string cwd_text = platform::path_text(fs::current_path());
    const std::string separator(1, platform::directory_separator());
    const std::string appdata = platform::path_text(temp.path()) + separator + "Zo\xC3\xAB";
    const std::string profile = "Pr\xC3\xB6\x66il \xF0\x9F\x98\x80";

    ASSERT_TRUE(platform::set_environment_variable("APPDATA", appdata));
    ASSERT_TRUE(platform::set_environment_variable("USERPROFILE", profile));
    ASSERT_TRUE(platform::set_environment_variable("HOME", std::nullopt));
    // With HOME unset, the profile field takes USERPROFILE's value.
    EXPECT_EQ(read_dir_environment(), (DirEnvironment{appdata, cwd_text, profile}));
    EXPECT_EQ(default_launcher_dir(), appdata + separator + ".minecraft");
    EXPECT_EQ(default_output_dir(), cwd_text);
    // The server default is the working directory joined with "server".
    EXPECT_EQ(default_server_dir(), cwd_text + separator + "server");
    // The text names the directory it was read from.
    EXPECT_TRUE(fs::equivalent(platform::utf8_path(default_output_dir()), cwd));

    ASSERT_TRUE(platform::set_environment_variable("APPDATA", std::nullopt));
    ASSERT_TRUE(platform::set_environment_variable("USERPROFILE", ""));
    ASSERT_TRUE(platform::set_environment_variable("HOME", profile));
    // An empty USERPROFILE gives way to HOME, and an unset APPDATA leaves that field empty.
    EXPECT_EQ(read_dir_environment(), (DirEnvironment{std::nullopt, cwd_text, profile}));
    // Without APPDATA, the launcher default falls back to the working directory.
    EXPECT_EQ(default_launcher_dir(), cwd_text);
}

} // namespace
} // namespace velmora::ui
