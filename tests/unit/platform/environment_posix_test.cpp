/*
 * Checks the POSIX side of the environment helpers. Arguments and variable values pass through as
 * raw bytes, even ones that are not UTF-8. The home directory must match the current user's passwd
 * entry.
 */
#include "platform/environment.hpp"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <array>
#include <string>
#include <vector>

namespace velmora::platform {
namespace {

TEST(EnvironmentPosixTest, ArgumentsAreArgvAsItIs) {
    std::array<char*, 3> argv{const_cast<char*>("prog"), const_cast<char*>("caf\xC3\xA9"),
                              const_cast<char*>("a\xFF")};
    EXPECT_EQ(program_arguments(3, argv.data()),
              (std::vector<std::string>{"prog", "caf\xC3\xA9", "a\xFF"}));
    // A zero count with a null argv must give an empty list.
    EXPECT_TRUE(program_arguments(0, nullptr).empty());
}

TEST(EnvironmentPosixTest, TheHomeIsThePasswdEntry) {
    const passwd* entry = ::getpwuid(::getuid());
    ASSERT_NE(entry, nullptr);
    // A null pw_dir is compared as an empty string, which matches what value_or gives for no
    // value.
    const std::string expected = entry->pw_dir != nullptr ? entry->pw_dir : "";
    EXPECT_EQ(account_home_directory().value_or(""), expected);
}

TEST(EnvironmentPosixTest, BytesOfAVariableAreKept) {
    ASSERT_TRUE(set_environment_variable("VELMORA_ENVIRONMENT_TEST", "a\xFF"));
    EXPECT_EQ(environment_variable("VELMORA_ENVIRONMENT_TEST"), "a\xFF");
    ::unsetenv("VELMORA_ENVIRONMENT_TEST");
    // unsetenv removes the variable behind the helper's back, and reading it must then report it
    // as unset.
    EXPECT_EQ(environment_variable("VELMORA_ENVIRONMENT_TEST"), std::nullopt);
}

} // namespace
} // namespace velmora::platform
