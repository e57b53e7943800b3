// A directory on a network share, or named in the extended-length form, is the directory the
// installation lands in, under Wine (the wine.* runs) as on Windows.
//
// Wine serves \\localhost\<name> from a link at dosdevices/unc/localhost/<name>; here that link
// leads to a scratch directory. The installer runs on a drive letter of its own (a link at
// dosdevices/<letter>:) whose root holds the folders "localhost\<name>\...": where a path on the
// share were read as one on the current drive, it would land there.

#include "e2e/installer_run.hpp"
#include "e2e/tree_contents.hpp"
#include "support/fixture_server.hpp"
#include "support/real_fixtures.hpp"
#include "support/run_process.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::FixtureServer;
using testing::ProcessResult;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

fs::path wine_prefix() {
    if (const char* prefix = std::getenv("WINEPREFIX"); prefix != nullptr && *prefix != '\0') {
        return prefix;
    }
    const char* home = std::getenv("HOME");
    return fs::path(home != nullptr ? home : "/") / ".wine";
}

// How a test names the share's root: "{share}" below is replaced by one of these.
enum class Form { Unc, ExtendedUnc, ExtendedDrive };

std::string form_name(Form form) {
    switch (form) {
    case Form::Unc:
        return "Unc";
    case Form::ExtendedUnc:
        return "ExtendedUnc";
    case Form::ExtendedDrive:
        return "ExtendedDrive";
    }
    return "";
}

// The share, its trap drive and the links that make them, gone again with the object.
class WineShare {
  public:
    explicit WineShare(const TempDir& dir)
        : m_share(dir / "share"), m_trap(dir / "trap"), m_name(dir.path().filename().string()) {
        fs::create_directories(m_share);
        fs::create_directories(m_trap);
        const fs::path dosdevices = wine_prefix() / "dosdevices";
        fs::create_directories(dosdevices / "unc" / "localhost");
        m_share_link = dosdevices / "unc" / "localhost" / m_name;
        fs::create_directory_symlink(m_share, m_share_link);
        // A free letter, taken by making its link: another test may be taking one meanwhile.
        for (char letter = 'd'; letter <= 'y' && m_drive_link.empty(); ++letter) {
            const fs::path link = dosdevices / (std::string(1, letter) + ":");
            std::error_code error;
            fs::create_directory_symlink(m_trap, link, error);
            if (!error) {
                m_drive_link = link;
            }
        }
    }
    ~WineShare() {
        std::error_code ignored;
        fs::remove(m_share_link, ignored);
        if (!m_drive_link.empty()) {
            fs::remove(m_drive_link, ignored);
        }
    }
    WineShare(const WineShare&) = delete;
    WineShare& operator=(const WineShare&) = delete;

    bool has_drive() const { return !m_drive_link.empty(); }
    const fs::path& share() const { return m_share; }
    const fs::path& trap() const { return m_trap; }

    // The share's root in `form`, with no separator at its end.
    std::string root(Form form) const {
        switch (form) {
        case Form::Unc:
            return "\\\\localhost\\" + m_name;
        case Form::ExtendedUnc:
            return "\\\\?\\UNC\\localhost\\" + m_name;
        case Form::ExtendedDrive:
            return "\\\\?\\" + testing::installer_path_text(m_share);
        }
        return "";
    }

    // Where `relative` on the share would land if the share's name were read as a path on the
    // current drive: made there beforehand, so that such a run finds it and goes on.
    void lay_trap(const std::string& relative) const {
        fs::create_directories(m_trap / "localhost" / m_name / relative);
    }

  private:
    fs::path m_share;
    fs::path m_trap;
    std::string m_name;
    fs::path m_share_link;
    fs::path m_drive_link;
};

struct ShareCase {
    std::string name;
    // The installer's arguments, "{share}" standing for the share's root.
    std::vector<std::string> args;
    // Where the share holds a launcher's profiles file beforehand (empty: nowhere), and where
    // the trap is laid.
    std::string profiles;
    std::string trap;
    // Whether the run reads APPDATA (set to "{share}\AppData") for the launcher directory.
    bool appdata = false;
    // What the run must have made on the share.
    std::function<void(const fs::path& share)> check;
};

bool has_entry_ending(const fs::path& dir, const std::string& suffix) {
    for (const auto& name : testing::directory_listing(dir)) {
        if (name.ends_with(suffix)) {
            return true;
        }
    }
    return false;
}

const std::string k_loader_version = "fabric-loader-0.17.0-beta.1-1.20.1";

void expect_client_installed(const fs::path& launcher) {
    EXPECT_TRUE(fs::is_regular_file(launcher / "versions" / k_loader_version /
                                    (k_loader_version + ".json")));
    EXPECT_NE(read_file(launcher / "launcher_profiles.json").find(k_loader_version),
              std::string::npos);
}

const std::vector<ShareCase> k_share_cases = {
    {"Client",
     {"client", "-m", "1.20.1", "-d", "{share}\\.minecraft"},
     ".minecraft/launcher_profiles.json",
     ".minecraft",
     false,
     [](const fs::path& share) { expect_client_installed(share / ".minecraft"); }},
    {"ClientFromAppData",
     {"client", "-m", "1.20.1"},
     "AppData/.minecraft/launcher_profiles.json",
     "AppData\\.minecraft",
     true,
     [](const fs::path& share) { expect_client_installed(share / "AppData" / ".minecraft"); }},
    {"Server",
     {"server", "-m", "1.20.1", "-d", "{share}\\srv"},
     "",
     "srv",
     false,
     [](const fs::path& share) {
         EXPECT_TRUE(fs::is_regular_file(share / "srv" / "fabric-server-launch.jar"));
         EXPECT_TRUE(fs::is_regular_file(share / "srv" / "server.jar"));
     }},
    // A new directory below one that is missing too: its parents are made up to the share.
    {"ServerInANewDirectory",
     {"server", "-m", "1.20.1", "-d", "{share}\\new\\srv"},
     "",
     "new\\srv",
     false,
     [](const fs::path& share) {
         EXPECT_TRUE(fs::is_regular_file(share / "new" / "srv" / "fabric-server-launch.jar"));
     }},
    // The "java" is a stand-in on the share that writes a file into its working directory,
    // which must be the server's directory.
    {"ServerRun",
     {"server", "-m", "1.20.1", "-d", "{share}\\srv", "run", "--java",
      "{share}\\bin\\velmora-start-probe.exe"},
     "",
     "srv",
     false,
     [](const fs::path& share) {
         EXPECT_TRUE(fs::is_regular_file(share / "srv" / "fabric-server-launch.jar"));
         EXPECT_TRUE(fs::is_regular_file(share / "srv" / "started.txt"));
     }},
    {"PrismZip",
     {"prism", "-m", "1.20.1", "-d", "{share}\\out", "-z", "true"},
     "",
     "out",
     false,
     [](const fs::path& share) { EXPECT_TRUE(has_entry_ending(share / "out", ".zip")); }},
    {"PrismDirectory",
     {"prism", "-m", "1.20.1", "-d", "{share}\\out", "-z", "false"},
     "",
     "out",
     false,
     [](const fs::path& share) {
         EXPECT_EQ(testing::directory_listing(share / "out").size(), 1U);
         EXPECT_FALSE(has_entry_ending(share / "out", ".zip"));
     }},
};

void PrintTo(const ShareCase& c, std::ostream* os) {
    *os << c.name;
}

void PrintTo(Form form, std::ostream* os) {
    *os << form_name(form);
}

using ShareParam = std::tuple<ShareCase, Form>;

class WindowsShareTest : public ::testing::TestWithParam<ShareParam> {};

TEST_P(WindowsShareTest, TheInstallationLandsOnTheShare) {
    const char* installer = testing::windows_installer_under_wine();
    if (installer == nullptr) {
        GTEST_SKIP() << "network shares and extended-length names are Windows paths; set "
                        "VELMORA_TEST_WINDOWS_INSTALLER to run it under Wine";
    }
    const auto& [c, form] = GetParam();
    FixtureServer server;
    TempDir dir;
    const WineShare share(dir);
    ASSERT_TRUE(share.has_drive()) << "no free drive letter in " << wine_prefix();
    if (!c.profiles.empty()) {
        write_file(share.share() / c.profiles, read_file(testing::k_real_launcher_profiles));
    }
    const fs::path probe = fs::path(installer).parent_path() / "velmora-start-probe.exe";
    ASSERT_TRUE(fs::exists(probe)) << probe << " is built with the Windows build's tests";
    fs::create_directories(share.share() / "bin");
    fs::copy_file(probe, share.share() / "bin" / probe.filename());
    share.lay_trap(c.trap);
    const auto trap_before = testing::tree_contents(share.trap());

    const std::string root = share.root(form);
    std::vector<std::string> args;
    for (const auto& arg : c.args) {
        args.push_back(testing::replace_all(arg, "{share}", root));
    }
    testing::ProcessSpec spec = testing::installer_spec(server, args, share.trap());
    if (c.appdata) {
        // Wine sets APPDATA for every program it starts: cmd sets it again for the installer.
        spec.args.front() = testing::installer_path_text(installer);
        spec.args.insert(spec.args.begin(),
                         {"cmd", "/c", "set", "APPDATA=" + root + "\\AppData&&"});
    }
    const ProcessResult result = testing::run_process(spec);

    EXPECT_EQ(result.exit_code, 0) << testing::describe(result);
    c.check(share.share());
    EXPECT_EQ(testing::tree_contents(share.trap()), trap_before)
        << "the run wrote on the current drive";
}

INSTANTIATE_TEST_SUITE_P(Forms, WindowsShareTest,
                         ::testing::Combine(::testing::ValuesIn(k_share_cases),
                                            ::testing::Values(Form::Unc, Form::ExtendedUnc,
                                                              Form::ExtendedDrive)),
                         [](const ::testing::TestParamInfo<ShareParam>& info) {
                             return std::get<0>(info.param).name + "_" +
                                    form_name(std::get<1>(info.param));
                         });

} // namespace
} // namespace velmora
