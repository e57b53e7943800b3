// Links in the directories an installation clears or walks: what they point to is the user's and
// is never touched; a path given through a link is written as the real place.
//
// Under Wine (the wine.* runs) a Linux link to a directory shows as a reparse point, as a
// junction does on Windows, but Wine can remove neither the link nor, through it, anything but
// the folder it names: there the tests check that the user's files stay, not that the link went.
// Wine shows a link to a file as the file itself, so the file links are Linux only.

#include "e2e/installer_run.hpp"
#include "support/fixture_server.hpp"
#include "support/json_keys.hpp"
#include "support/real_fixtures.hpp"
#include "support/run_process.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::FixtureServer;
using testing::ProcessResult;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

bool under_wine() {
    return testing::windows_installer_under_wine() != nullptr;
}

class LinksTest : public ::testing::Test {
  protected:
    ProcessResult installer(std::vector<std::string> args) const {
        return testing::run_installer(m_server, std::move(args), m_dir.path());
    }

    // A folder of the user's, outside every installation directory, holding one file.
    fs::path users_folder(const std::string& name) const {
        const fs::path folder = m_dir / "user" / name;
        write_file(folder / "world.dat", "keep " + name);
        return folder;
    }

    void expect_users_folder_intact(const std::string& name) const {
        const fs::path folder = m_dir / "user" / name;
        EXPECT_EQ(testing::directory_listing(folder), std::vector<std::string>{"world.dat"});
        EXPECT_EQ(read_file(folder / "world.dat"), "keep " + name);
    }

    static bool link_gone(const fs::path& path) {
        return !fs::is_symlink(fs::symlink_status(path));
    }

    FixtureServer m_server;
    TempDir m_dir;
};

TEST_F(LinksTest, AClientInstallReplacesAVersionDirectoryWithoutEnteringItsLinks) {
    const fs::path launcher = m_dir / ".minecraft";
    write_file(launcher / "launcher_profiles.json", read_file(testing::k_real_launcher_profiles));
    const std::vector<std::string> args{"client", "-m", "1.20.1", "-d", launcher.string()};
    ASSERT_EQ(installer(args).exit_code, 0);

    const fs::path version = launcher / "versions" / "fabric-loader-0.17.0-beta.1-1.20.1";
    fs::create_directory_symlink(users_folder("saves"), version / "saves");
    if (!under_wine()) {
        fs::create_symlink(users_folder("mods") / "world.dat", version / "mods.dat");
    }

    const ProcessResult again = installer(args);
    EXPECT_EQ(again.exit_code, 0) << testing::describe(again);
    expect_users_folder_intact("saves");
    if (!under_wine()) {
        expect_users_folder_intact("mods");
        EXPECT_TRUE(link_gone(version / "saves"));
        EXPECT_TRUE(link_gone(version / "mods.dat"));
        EXPECT_EQ(testing::directory_listing(launcher / "versions"),
                  (std::vector<std::string>{"1.20.1-gen1", "fabric-loader-0.17.0-beta.1-1.20.1"}));
    }
}

TEST_F(LinksTest, AServerInstallRemovesTheLoaderCachesWithoutEnteringLinks) {
    const fs::path dir = m_dir / "srv";
    // `.fabric` holds a link; `.quilt` is one.
    fs::create_directories(dir / ".fabric");
    fs::create_directory_symlink(users_folder("backups"), dir / ".fabric" / "backups");
    fs::create_directory_symlink(users_folder("world"), dir / ".quilt");

    const ProcessResult result = installer({"server", "-m", "1.20.1", "-d", dir.string()});
    expect_users_folder_intact("backups");
    expect_users_folder_intact("world");
    if (!under_wine()) {
        EXPECT_EQ(result.exit_code, 0) << testing::describe(result);
        EXPECT_FALSE(fs::exists(fs::symlink_status(dir / ".fabric")));
        EXPECT_FALSE(fs::exists(fs::symlink_status(dir / ".quilt")));
    }
}

TEST_F(LinksTest, TheSweepOfLeftoversDoesNotFollowALinkInLibraries) {
    const fs::path dir = m_dir / "srv";
    const fs::path leftover = ".server.jar.0123456789ab.tmp";
    const fs::path folder = users_folder("cache");
    write_file(folder / leftover, "the user's");
    fs::create_directories(dir / "libraries");
    fs::create_directory_symlink(folder, dir / "libraries" / "cache");
    // A leftover of a killed run in a real directory goes.
    write_file(dir / "libraries" / "org" / leftover, "stale");

    const ProcessResult result = installer({"server", "-m", "1.20.1", "-d", dir.string()});
    ASSERT_EQ(result.exit_code, 0) << testing::describe(result);
    EXPECT_EQ(read_file(folder / leftover), "the user's");
    EXPECT_EQ(read_file(folder / "world.dat"), "keep cache");
    EXPECT_FALSE(fs::exists(dir / "libraries" / "org" / leftover));
}

TEST_F(LinksTest, ALauncherDirectoryGivenThroughALinkIsWrittenAsTheRealPlace) {
    const fs::path real = m_dir / "real" / ".minecraft";
    write_file(real / "launcher_profiles.json", read_file(testing::k_real_launcher_profiles));
    fs::create_directory_symlink(m_dir / "real", m_dir / "link");

    const ProcessResult result =
        installer({"client", "-m", "1.20.1", "-d", (m_dir / "link" / ".minecraft").string()});
    ASSERT_EQ(result.exit_code, 0) << testing::describe(result);
    const std::string id = "fabric-loader-0.17.0-beta.1-1.20.1";
    const auto loader = nlohmann::json::parse(read_file(real / "versions" / id / (id + ".json")));
    EXPECT_EQ(loader["arguments"]["jvm"][0],
              "-javaagent:" + testing::installer_path_text(real / "versions" / id / "zarn.jar"));
}

} // namespace
} // namespace velmora
