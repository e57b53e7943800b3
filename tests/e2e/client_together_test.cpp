// Client installations that meet each other, or a launcher directory given in an awkward way:
// the real binary against the fixture world.

#include "e2e/installer_run.hpp"
#include "platform/temp_file.hpp"
#include "support/fixture_server.hpp"
#include "support/held_lock.hpp"
#include "support/real_fixtures.hpp"
#include "support/run_process.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace velmora {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using testing::FixtureServer;
using testing::k_real_launcher_profiles;
using testing::ProcessResult;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Fixture for runs that meet each other or get an awkward directory; unlike the single-install
// fixture, it seeds a launcher only on request and takes the working directory per call.
class ClientTogetherTest : public ::testing::Test {
  protected:
    ProcessResult installer(std::vector<std::string> args, const fs::path& cwd) const {
        return testing::run_installer(m_server, std::move(args), cwd);
    }

    // A fresh launcher directory holding the real profiles file.
    fs::path new_launcher(const std::string& name) const {
        // Each call needs a distinct name, because the launchers share the one temporary
        // directory.
        const fs::path launcher = m_dir / name;
        fs::create_directories(launcher);
        write_file(launcher / "launcher_profiles.json", read_file(k_real_launcher_profiles));
        return launcher;
    }

    FixtureServer m_server;
    TempDir m_dir;
};

TEST_F(ClientTogetherTest, RelativeLauncherDirectoryGetsAnAbsoluteAgentPath) {
    const fs::path launcher = new_launcher("mc");
    // The directory is given relative to m_dir, which is the working directory of this run.
    const auto result = installer({"client", "-m", "1.20.1", "--dir", "mc"}, m_dir.path());
    ASSERT_EQ(result.exit_code, 0) << describe(result);
    const std::string id = "fabric-loader-0.17.0-beta.1-1.20.1";
    const auto loader = ordered_json::parse(read_file(launcher / "versions" / id / (id + ".json")));
    // canonical resolves the temporary path fully, and the installer must write that same absolute
    // form into the agent argument.
    const fs::path agent = fs::canonical(launcher) / "versions" / id / "zarn.jar";
    EXPECT_EQ(loader["arguments"]["jvm"][0], "-javaagent:" + agent.string());
    EXPECT_TRUE(agent.is_absolute());
    EXPECT_TRUE(fs::exists(agent));
}

TEST_F(ClientTogetherTest, LauncherDirectoryThatIsNotUnicodeFailsWithoutAnyChange) {
    const fs::path launcher = new_launcher("mc\xff");
    write_file(launcher / "versions" / "1.20.1-gen1" / "1.20.1-gen1.json", "earlier");
    // A leftover temporary file from a killed run must survive too, since the check has to come
    // before any cleanup.
    write_file(launcher / ".launcher_profiles.json.0123456789ab.tmp", "left by a killed run");
    const auto before = testing::tree_listing(m_dir.path());
    const std::string profiles_before = read_file(launcher / "launcher_profiles.json");
    // The invalid name is given two ways: as an absolute path with an empty working directory, and
    // as a relative name from m_dir.
    for (const fs::path& cwd : {fs::path(), m_dir.path()}) {
        const std::string given = cwd.empty() ? launcher.string() : "mc\xff";
        const auto result = installer({"client", "-m", "1.20.1", "-d", given}, cwd);
        EXPECT_EQ(result.exit_code, 1) << describe(result);
        // Both runs must report the same absolute spelling of the directory.
        EXPECT_EQ(result.out, "Error while running Velmora Installer CLI: The launcher directory " +
                                  (m_dir / "mc").string() +
                                  "\xEF\xBF\xBD is not valid Unicode, so the launcher could not "
                                  "read the paths written into it\n");
        EXPECT_EQ(testing::tree_listing(m_dir.path()), before);
        EXPECT_EQ(read_file(launcher / "launcher_profiles.json"), profiles_before);
        EXPECT_EQ(read_file(launcher / "versions" / "1.20.1-gen1" / "1.20.1-gen1.json"), "earlier");
    }
}

TEST_F(ClientTogetherTest, InstallerWaitsWhileAnotherHoldsTheLauncherDirectory) {
    const fs::path launcher = new_launcher(".minecraft");
    const std::string profiles_before = read_file(launcher / "launcher_profiles.json");
    // The held lock stands in for another process occupying the launcher directory.
    testing::HeldDirectoryLock held(launcher);
    ASSERT_TRUE(held.locked());
    auto run = std::async(std::launch::async, [&] {
        return installer({"client", "-m", "1.20.1", "-d", launcher.string()}, m_dir.path());
    });
    // Polled until the installer is seen blocked on the lock; the pause only paces the polls.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    // The loop stops once the installer is seen waiting, once two minutes pass, or once the run
    // has already finished, which would mean it never blocked.
    while (!testing::someone_waits_for_lock(launcher) &&
           std::chrono::steady_clock::now() < deadline &&
           run.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
    }
    // On failure, the finished run's output is shown to explain why it never waited.
    ASSERT_TRUE(testing::someone_waits_for_lock(launcher)) << describe(run.get());
    // Nothing of the installation has happened while it waits.
    EXPECT_FALSE(fs::exists(launcher / "versions"));
    EXPECT_EQ(read_file(launcher / "launcher_profiles.json"), profiles_before);

    // Once the lock is released, the waiting installer must go on and complete a normal install.
    held.release();
    const auto result = run.get();
    ASSERT_EQ(result.exit_code, 0) << describe(result);
    const auto profiles = ordered_json::parse(read_file(launcher / "launcher_profiles.json"));
    EXPECT_EQ(profiles["profiles"]["Velmora Gen1 Fabric 1.20.1"]["lastVersionId"],
              "fabric-loader-0.17.0-beta.1-1.20.1");
}

TEST_F(ClientTogetherTest, TwoInstallersStartedTogetherBothKeepTheirProfile) {
    struct Run {
        std::vector<std::string> args;
        std::string profile;
    };
    struct Pair {
        std::string name;
        Run first;
        Run second;
    };
    const std::vector<Pair> pairs{
        {"two game versions",
         {{"client", "-m", "1.20.1"}, "Velmora Gen1 Fabric 1.20.1"},
         {{"client", "-m", "b1.7.3"}, "Velmora Gen1 Fabric b1.7.3"}},
        {"Fabric and Quilt",
         {{"client", "-m", "1.20.1"}, "Velmora Gen1 Fabric 1.20.1"},
         {{"client", "-m", "1.20.1", "--loader-type", "quilt"}, "Velmora Gen1 Quilt 1.20.1"}},
    };
    // Several rounds on fresh launchers give the two processes more chances to overlap in
    // different orders.
    constexpr int k_rounds = 7;
    for (const auto& pair : pairs) {
        for (int round = 0; round < k_rounds; ++round) {
            const fs::path launcher = new_launcher(pair.name + " " + std::to_string(round));
            const auto start = [&](const Run& run) {
                auto args = run.args;
                // The launcher option is appended after each run's own arguments.
                args.insert(args.end(), {"-d", launcher.string()});
                return std::async(std::launch::async,
                                  [this, args] { return installer(args, m_dir.path()); });
            };
            auto first = start(pair.first);
            auto second = start(pair.second);
            const auto first_result = first.get();
            const auto second_result = second.get();
            ASSERT_EQ(first_result.exit_code, 0) << pair.name << "\n" << describe(first_result);
            ASSERT_EQ(second_result.exit_code, 0) << pair.name << "\n" << describe(second_result);

            const auto profiles =
                ordered_json::parse(read_file(launcher / "launcher_profiles.json"));
            // Both profiles present means neither run's rewrite of the file discarded the other's
            // entry.
            EXPECT_TRUE(profiles["profiles"].contains(pair.first.profile))
                << pair.name << ", round " << round;
            EXPECT_TRUE(profiles["profiles"].contains(pair.second.profile))
                << pair.name << ", round " << round;
            // No temporary files may be left by either run once both have finished.
            for (const auto& entry : fs::recursive_directory_iterator(launcher)) {
                EXPECT_FALSE(platform::is_temporary_name(entry.path().filename().native()))
                    << entry.path();
            }
        }
    }
}

} // namespace
} // namespace velmora
