/*
 * Checks that a server install fails with exit 1 and the OS's "Is a directory" error when a
 * directory, empty or holding a file, stands at the launch jar's name, and that it replaces
 * nothing there. Each case snapshots the directory, runs the installer, then compares the tree
 * against the snapshot.
 */
#include "e2e/installer_run.hpp"
#include "e2e/tree_contents.hpp"
#include "support/fixture_server.hpp"
#include "support/run_process.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::FixtureServer;
using testing::ProcessResult;
using testing::TempDir;

// The tree of the server directory without the libraries, which a failed run keeps.
std::map<std::string, std::string> without_libraries(std::map<std::string, std::string> tree) {
    // Matching is by text prefix, so the directory entry and every path under it go alike.
    std::erase_if(tree, [](const auto& entry) { return entry.first.starts_with("libraries"); });
    return tree;
}

struct TakenCase {
    std::string name;
    bool empty = true; // whether the directory at the launch jar's name holds nothing
};

void PrintTo(const TakenCase& c, std::ostream* out) {
    *out << c.name;
}

class ServerPublishE2eTest : public ::testing::TestWithParam<TakenCase> {};

TEST_P(ServerPublishE2eTest, ADirectoryAtTheLaunchJarsNameFailsTheRunAndReplacesNothing) {
    const TakenCase& c = GetParam();
    FixtureServer server;
    TempDir temp;
    const fs::path dir = temp / "s";
    // A directory at this name makes the installer's write of the launch jar fail with the error
    // expected below.
    fs::create_directories(dir / "fabric-server-launch.jar");
    if (!c.empty) {
        testing::write_file(dir / "fabric-server-launch.jar" / "notes.txt", "mine\n");
    }
    // An existing server.jar lets the comparison show that the failed run did not replace it.
    testing::write_file(dir / "server.jar", "OLD\n");
    // Taken after all setup, so only the installer's changes can differ.
    const auto before = testing::tree_contents(dir);

    const ProcessResult result =
        testing::run_installer(server, {"server", "-m", "1.20.1", "--dir", "s"}, temp.path());
    EXPECT_EQ(result.exit_code, 1) << testing::describe(result);
    EXPECT_EQ(result.out, std::string(testing::k_error_prefix) + "Is a directory (os error 21)\n");
    EXPECT_EQ(without_libraries(testing::tree_contents(dir)), before);
}

INSTANTIATE_TEST_SUITE_P(Directories, ServerPublishE2eTest,
                         ::testing::Values(TakenCase{"Empty", true}, TakenCase{"NotEmpty", false}),
                         [](const auto& info) { return info.param.name; });

} // namespace
} // namespace velmora
