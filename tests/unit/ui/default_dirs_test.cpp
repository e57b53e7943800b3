/*
 * Checks the helpers that choose the default launcher, output and server directories from a
 * DirEnvironment, and the functions that build that environment from the running process. The
 * table test passes environments straight to launcher_dir_from, output_dir_from and
 * server_dir_from, so no process state is touched. The last test sets variables and the working
 * directory under an EnvironmentGuard, which is created before any change so that all of it is put
 * back when the guard is destroyed.
 */
#include "ui/default_dirs.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmora::ui {
namespace {

// One table row. name becomes the test-name suffix through the generator lambda, so it must stay a
// valid gtest identifier made of letters, digits and underscores.
struct DirCase {
    std::string name;
    DirEnvironment environment;
    std::string launcher;
    std::string output;
    std::string server;
};

class DefaultDirsTest : public ::testing::TestWithParam<DirCase> {};

TEST_P(DefaultDirsTest, FollowsTheFallbackOrder) {
    const DirCase& c = GetParam();
    EXPECT_EQ(launcher_dir_from(c.environment), c.launcher);
    EXPECT_EQ(output_dir_from(c.environment), c.output);
    EXPECT_EQ(server_dir_from(c.environment), c.server);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DefaultDirsTest,
    ::testing::Values(
        DirCase{"AppdataCwdHome",
                {"/home/a/.config", "/work", "/home/a"},
                "/home/a/.config/.minecraft",
                "/work",
                "/work/server"},
        DirCase{"AppdataEndingInSeparator",
                {"/home/a/.config/", "/work", "/home/a"},
                "/home/a/.config/.minecraft",
                "/work",
                "/work/server"},
        DirCase{"EmptyAppdata", {"", "/work", "/home/a"}, ".minecraft", "/work", "/work/server"},
        DirCase{"NoAppdata", {std::nullopt, "/work", "/home/a"}, "/work", "/work", "/work/server"},
        DirCase{"CwdAtTheRoot", {std::nullopt, "/", "/home/a"}, "/", "/", "/server"},
        DirCase{
            "NoCwd", {std::nullopt, std::nullopt, "/home/a"}, "C:\\", "/home/a", "/home/a/server"},
        DirCase{"NoCwdButAppdata",
                {"/cfg", std::nullopt, std::nullopt},
                "/cfg/.minecraft",
                "C:\\",
                "C:\\/server"},
        DirCase{"NothingAtAll",
                {std::nullopt, std::nullopt, std::nullopt},
                "C:\\",
                "C:\\",
                "C:\\/server"},
        DirCase{"CwdNotUtf8", {std::nullopt, "/w\xff", "/home/a"}, "C:\\", "C:\\", "C:\\"},
        DirCase{"HomeNotUtf8", {std::nullopt, std::nullopt, "/h\xc3"}, "C:\\", "C:\\", "C:\\"},
        DirCase{"AppdataWithNonUtf8Cwd",
                {"/cfg", "/w\xff", "/home/a"},
                "/cfg/.minecraft",
                "C:\\",
                "C:\\"},
        DirCase{"UnicodeNames",
                {"/Users/Zo\xc3\xab", "/donn\xc3\xa9\x65s", std::nullopt},
                "/Users/Zo\xc3\xab/.minecraft",
                "/donn\xc3\xa9\x65s",
                "/donn\xc3\xa9\x65s/server"}),
    [](const ::testing::TestParamInfo<DirCase>& info) { return info.param.name; });

// Sets or unsets environment variables for one test and puts them back afterwards; also
// restores the working directory.
class EnvironmentGuard {
  public:
    // Saves the working directory, and for each name either its value or nullopt when unset, so
    // the destructor can tell a variable to restore from one to remove.
    explicit EnvironmentGuard(std::vector<std::string> names)
        : m_cwd(std::filesystem::current_path()) {
        for (auto& name : names) {
            const char* value = std::getenv(name.c_str());
            m_saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
    }
    // Values are restored with setenv even when they are empty strings, because getenv returned
    // non-null for them. Only unset variables are removed.
    ~EnvironmentGuard() {
        for (const auto& [name, value] : m_saved) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
        // The saved directory must still exist: current_path(path) throws on failure, and this
        // destructor is implicitly noexcept.
        std::filesystem::current_path(m_cwd);
    }
    // Copying is disabled so that exactly one object restores the saved state.
    EnvironmentGuard(const EnvironmentGuard&) = delete;
    EnvironmentGuard& operator=(const EnvironmentGuard&) = delete;

  private:
    std::filesystem::path m_cwd;
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

// Looks up the real user id in the password database. Returns an empty string when there is no
// entry or no directory.
std::string passwd_home() {
    const passwd* entry = ::getpwuid(::getuid());
    return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "";
}

TEST(ReadDirEnvironmentTest, ReadsAppdataTheWorkingDirectoryAndTheHomeInTheirOrder) {
    EnvironmentGuard guard({"APPDATA", "USERPROFILE", "HOME"});
    testing::TempDir temp;
    // Moves into the temporary directory so the working directory read back is a known path.
    std::filesystem::current_path(temp.path());

    ::setenv("APPDATA", "/roaming", 1);
    ::setenv("USERPROFILE", "/profile", 1);
    ::setenv("HOME", "/home/user", 1);
    // USERPROFILE takes the home slot ahead of HOME.
    EXPECT_EQ(read_dir_environment(),
              (DirEnvironment{"/roaming", temp.path().string(), "/profile"}));
    EXPECT_EQ(default_launcher_dir(), "/roaming/.minecraft");
    EXPECT_EQ(default_output_dir(), temp.path().string());
    EXPECT_EQ(default_server_dir(), (temp.path() / "server").string());

    ::setenv("APPDATA", "/bad\xff", 1);
    ::setenv("USERPROFILE", "", 1);
    // An APPDATA value that is not valid UTF-8 reads as absent, and an empty USERPROFILE is
    // skipped, so HOME becomes the home.
    EXPECT_EQ(read_dir_environment(),
              (DirEnvironment{std::nullopt, temp.path().string(), "/home/user"}));
    // With appdata gone, the launcher falls back to the working directory.
    EXPECT_EQ(default_launcher_dir(), temp.path().string());

    ::unsetenv("APPDATA");
    ::unsetenv("USERPROFILE");
    ::unsetenv("HOME");
    // With no home variable set, the home comes from the password database, and an empty result
    // there becomes nullopt.
    const std::string home = passwd_home();
    EXPECT_EQ(read_dir_environment(),
              (DirEnvironment{std::nullopt, temp.path().string(),
                              home.empty() ? std::nullopt : std::optional<std::string>(home)}));
}

} // namespace
} // namespace velmora::ui
