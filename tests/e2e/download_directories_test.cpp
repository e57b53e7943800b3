// A library download that fails takes back the directories it made: the server directory keeps
// what the run published before the failure, and no empty directory of the failed jar.

#include "e2e/fault_injection_snapshot.hpp"
#include "e2e/installer_run.hpp"
#include "support/fixture_server.hpp"
#include "support/run_process.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::FixtureServer;
using testing::ProcessResult;
using testing::TempDir;
using testing::Tree;

// The directories of `tree` that hold nothing.
std::vector<std::string> empty_directories(const Tree& tree) {
    std::vector<std::string> empty;
    for (const auto& [path, entry] : tree) {
        const std::string below = path + "/";
        const auto first = tree.lower_bound(below);
        if (entry.directory && (first == tree.end() || !first->first.starts_with(below))) {
            empty.push_back(path);
        }
    }
    return empty;
}

// The suite name puts it among the server failures that also run under Wine.
TEST(WrongLibraryServerFailureE2eTest, LeavesNoDirectoryOfTheFailedJar) {
    FixtureServer server;
    TempDir temp;
    const fs::path dir = temp / "srv";
    const std::string jar_path = "/releases/org/ow2/asm/asm/9.8/asm-9.8.jar";
    server.route(jar_path, {200, "not the jar", "application/java-archive"});

    const ProcessResult result = testing::run_installer(
        server, {"server", "-m", "1.20.1", "--loader-version", "0.16.14", "-d", dir.string()},
        temp.path());
    EXPECT_EQ(result.exit_code, 1) << testing::describe(result);
    EXPECT_TRUE(result.out.starts_with(std::string(testing::k_error_prefix) +
                                       "Failed to download library: Download of " +
                                       server.base_url() + jar_path + " "))
        << result.out;

    const Tree after = testing::snapshot(dir);
    EXPECT_EQ(testing::temporary_files(after), std::vector<std::string>{});
    EXPECT_EQ(after.count("libraries/org/ow2/asm/asm"), 0U);
    EXPECT_EQ(empty_directories(after), std::vector<std::string>{});
}

} // namespace
} // namespace velmora
