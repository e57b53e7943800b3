#include "platform/environment.hpp"
#include "platform/utf8.hpp"

#include "support/child_test_windows.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace velmora::platform {
namespace {

// Where the child run of this program writes the arguments it found.
constexpr const char* k_child_output = "VELMORA_ARGUMENTS_OUTPUT";
const std::string k_unicode_argument = "Zo\xC3\xAB \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80";

TEST(EnvironmentWindowsTest, VariablesAreSeenByTheSystemAndTheRuntime) {
    ASSERT_TRUE(set_environment_variable("VELMORA_ENVIRONMENT_TEST", "Zo\xC3\xAB"));
    wchar_t buffer[64] = {};
    EXPECT_EQ(::GetEnvironmentVariableW(L"VELMORA_ENVIRONMENT_TEST", buffer, 64), 3U);
    EXPECT_EQ(std::wstring(buffer), L"Zo\u00EB");
    ASSERT_TRUE(set_environment_variable("VELMORA_ENVIRONMENT_TEST", "1"));
    const char* narrow = std::getenv("VELMORA_ENVIRONMENT_TEST");
    ASSERT_NE(narrow, nullptr);
    EXPECT_STREQ(narrow, "1");
    ASSERT_TRUE(set_environment_variable("VELMORA_ENVIRONMENT_TEST", std::nullopt));
    EXPECT_EQ(std::getenv("VELMORA_ENVIRONMENT_TEST"), nullptr);
    EXPECT_EQ(environment_variable("VELMORA_ENVIRONMENT_TEST"), std::nullopt);
}

// No UTF-8 text stands for a lone surrogate: such a value is as if unset, never another text.
TEST(EnvironmentWindowsTest, AValueWithALoneSurrogateIsTakenAsUnset) {
    for (const wchar_t* value : {L"C:\\Users\\a\xD800", L"\xDC00", L"\xDBFFx"}) {
        ASSERT_TRUE(::SetEnvironmentVariableW(L"VELMORA_ENVIRONMENT_TEST", value));
        EXPECT_EQ(environment_variable("VELMORA_ENVIRONMENT_TEST"), std::nullopt);
    }
    // A pair is a character like any other.
    ASSERT_TRUE(::SetEnvironmentVariableW(L"VELMORA_ENVIRONMENT_TEST", L"a\xD83D\xDE00"));
    EXPECT_EQ(environment_variable("VELMORA_ENVIRONMENT_TEST"), "a\xF0\x9F\x98\x80");
    ASSERT_TRUE(::SetEnvironmentVariableW(L"VELMORA_ENVIRONMENT_TEST", nullptr));
}

TEST(EnvironmentWindowsTest, NoAccountHomeAndBackslashes) {
    EXPECT_EQ(account_home_directory(), std::nullopt);
    EXPECT_EQ(directory_separator(), '\\');
    EXPECT_TRUE(is_directory_separator('\\'));
}

// Run only in a child started by the test below, with the Unicode argument on its command line:
// writes the arguments it was given, one a line, into the file the variable names.
TEST(EnvironmentWindowsTest, DISABLED_ChildWritesItsArguments) {
    const auto out = environment_variable(k_child_output);
    ASSERT_TRUE(out.has_value());
    std::ofstream file(utf8_path(*out), std::ios::binary);
    for (const std::string& argument : program_arguments(0, nullptr)) {
        file << argument << '\n';
    }
}

TEST(EnvironmentWindowsTest, ArgumentsComeFromTheUtf16CommandLine) {
    testing::TempDir temp;
    const std::filesystem::path out = temp.path() / utf8_path("arguments \xC3\xA9.txt");
    ASSERT_TRUE(set_environment_variable(k_child_output, path_text(out)));
    const auto code = testing::run_disabled_test_in_child(
        L"EnvironmentWindowsTest.DISABLED_ChildWritesItsArguments",
        L"\"" + utf8_path(k_unicode_argument).native() +
            L"\" --dir=a\xD800\xDC00\xDC01"
            L"b");
    set_environment_variable(k_child_output, std::nullopt);
    EXPECT_EQ(code, 0U);

    std::ifstream file(out, std::ios::binary);
    std::vector<std::string> arguments;
    for (std::string line; std::getline(file, line);) {
        arguments.push_back(line);
    }
    ASSERT_EQ(arguments.size(), 5U);
    EXPECT_EQ(path_text(utf8_path(arguments[0]).filename()), "unit_platform.exe");
    EXPECT_EQ(arguments[3], k_unicode_argument);
    // The pair stays one character; the lone surrogate after it is kept as bytes that are not
    // UTF-8, for the parser to refuse.
    EXPECT_EQ(arguments[4], "--dir=a\xF0\x90\x80\x80\xED\xB0\x81"
                            "b");
    EXPECT_FALSE(is_valid_utf8(arguments[4]));
}

} // namespace
} // namespace velmora::platform
