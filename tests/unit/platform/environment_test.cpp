/*
 * Portable checks of the environment helpers. Values set through set_environment_variable come
 * back unchanged as UTF-8, long values are read in full, and the current directory is reported as
 * UTF-8 text naming the same directory. The separator must agree with the filesystem's preferred
 * one. The fixture unsets the variable and restores the working directory after each test.
 */
#include "platform/environment.hpp"
#include "platform/utf8.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;

constexpr const char* k_variable = "VELMORA_ENVIRONMENT_TEST";

// Removes the test variable and returns to the working directory of the start afterwards.
class EnvironmentTest : public ::testing::Test {
  protected:
    void TearDown() override {
        // Passing nullopt removes the variable, so the next test starts with it unset.
        set_environment_variable(k_variable, std::nullopt);
        fs::current_path(m_start);
    }

  private:
    // Captured when the fixture is built, before any test body changes directory.
    fs::path m_start = fs::current_path();
};

TEST_F(EnvironmentTest, ValuesComeBackAsTheUtf8TheyWereSetTo) {
    // An empty string and nullopt are different cases: the first must read back as a variable that
    // is set but empty, the second as unset.
    const std::optional<std::string> values[] = {
        "Zo\xC3\xAB \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80", // Zoë 日本 😀
        "C:\\Users\\Zo\xC3\xAB\\AppData\\Roaming",
        "plain",
        "",
        std::nullopt,
    };
    for (const auto& value : values) {
        ASSERT_TRUE(set_environment_variable(k_variable, value));
        EXPECT_EQ(environment_variable(k_variable), value) << value.value_or("(unset)");
    }
}

TEST_F(EnvironmentTest, LongValuesAreReadWhole) {
    std::string value;
    // 2000 two-byte sequences make a 4000-byte value.
    for (int i = 0; i < 2000; ++i) {
        value += "\xC3\xA9";
    }
    ASSERT_TRUE(set_environment_variable(k_variable, value));
    EXPECT_EQ(environment_variable(k_variable), value);
}

TEST_F(EnvironmentTest, TheCurrentDirectoryIsItsUtf8Name) {
    testing::TempDir temp;
    const fs::path dir = temp.path() / utf8_path("donn\xC3\xA9\x65s \xE6\x97\xA5\xE6\x9C\xAC");
    fs::create_directory(dir);
    fs::current_path(dir);
    const std::optional<std::string> current = current_directory();
    ASSERT_TRUE(current.has_value());
    // Two checks are made: the text must match path_text of the current path, and through
    // equivalent it must reach the directory itself, whatever its spelling.
    EXPECT_EQ(*current, path_text(fs::current_path()));
    EXPECT_TRUE(current->ends_with("donn\xC3\xA9\x65s \xE6\x97\xA5\xE6\x9C\xAC")) << *current;
    EXPECT_TRUE(fs::equivalent(utf8_path(*current), dir));
}

TEST_F(EnvironmentTest, TheSeparatorEndsADirectoryText) {
    EXPECT_TRUE(is_directory_separator(directory_separator()));
    EXPECT_TRUE(is_directory_separator('/'));
    EXPECT_FALSE(is_directory_separator('a'));
    // The preferred form of "/" is written with the platform separator, so its text must be
    // exactly that one character.
    EXPECT_EQ(std::string(1, directory_separator()), path_text(fs::path("/").make_preferred()));
}

} // namespace
} // namespace velmora::platform
