#include "e2e/installer_run.hpp"
#include "support/fixture_server.hpp"
#include "support/live_process.hpp"
#include "support/pseudo_terminal.hpp"
#include "support/run_process.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::Fault;
using testing::FaultKind;
using testing::FixtureServer;
using testing::ProcessSpec;
using testing::TempDir;

// The Windows executable under Wine gets a real console when its standard streams are a
// terminal; velmora-console-probe (tests/windows/console_probe.cpp) sets that console to a known
// state, runs the installer in it and reports the state before and after.

// How a run ends: by itself, or by a Ctrl-C while it waits for the vanilla launch JSON. (Wine 8
// refuses to send a Ctrl-Break, ERROR_INVALID_HANDLE, so that one goes untested here; it takes
// the same way out as Ctrl-C.)
enum class Ending { Itself, CtrlC };

struct ConsoleCase {
    std::string name;
    std::vector<std::string> args; // "{dir}" is a launcher directory
    bool with_profiles;            // whether the launcher directory has launcher_profiles.json
    Ending ending;
    unsigned long exit_code;
};

void PrintTo(const ConsoleCase& c, std::ostream* out) {
    *out << c.name;
}

// The program `name` from PATH (the terminal's child is started without a search).
fs::path find_program(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path != nullptr ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const fs::path candidate = fs::path(dir) / name;
        if (!dir.empty() && ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return name;
}

std::map<std::string, unsigned long> read_report(const fs::path& path) {
    std::map<std::string, unsigned long> values;
    std::istringstream lines(testing::read_file(path));
    for (std::string line; std::getline(lines, line);) {
        const auto equals = line.find('=');
        if (equals != std::string::npos) {
            values[line.substr(0, equals)] = std::stoul(line.substr(equals + 1));
        }
    }
    return values;
}

class WindowsConsoleStateTest : public ::testing::TestWithParam<ConsoleCase> {};

TEST_P(WindowsConsoleStateTest, TheConsoleIsLeftAsItWas) {
    const char* installer = testing::windows_installer_under_wine();
    if (installer == nullptr) {
        GTEST_SKIP() << "only the Windows executable changes the console's state; set "
                        "VELMORA_TEST_WINDOWS_INSTALLER to run it under Wine";
    }
    const ConsoleCase& c = GetParam();
    const fs::path probe = fs::path(installer).parent_path() / "velmora-console-probe.exe";
    ASSERT_TRUE(fs::exists(probe)) << probe << " is built with the Windows build's tests";
    FixtureServer server;
    TempDir temp;
    const fs::path dir = temp / "launcher";
    fs::create_directories(dir);
    if (c.with_profiles) {
        testing::write_file(dir / "launcher_profiles.json", R"({"profiles": {}})");
    }
    std::vector<std::string> args = c.args;
    std::replace(args.begin(), args.end(), std::string("{dir}"), dir.string());

    const fs::path report = temp / "report.txt";
    const fs::path ctrl_c_file = temp / "send-ctrl-c";
    ProcessSpec spec = testing::installer_spec(server, args, temp.path());
    spec.program = find_program("wine").string();
    spec.args.front() = testing::installer_path_text(installer);
    spec.args.insert(spec.args.begin(), testing::installer_path_text(report));
    if (c.ending != Ending::Itself) {
        spec.args.insert(spec.args.begin(),
                         {"--ctrl-c-on", testing::installer_path_text(ctrl_c_file)});
        server.fault("/mc-versions/launch/1.20.1.json", Fault{.kind = FaultKind::Stall});
    }
    spec.args.insert(spec.args.begin(), probe.string());
    spec.unset_env = {"VELMORA_LOG", "VELMORA_LOG_STYLE"};

    testing::TerminalProcess run(spec, 80);
    if (c.ending != Ending::Itself) {
        const bool waiting = testing::eventually([&] {
            run.read_some(std::chrono::milliseconds(100));
            const auto requests = server.requests();
            return std::any_of(requests.begin(), requests.end(), [](const auto& request) {
                return request.path.starts_with("/mc-versions/launch/");
            });
        });
        ASSERT_TRUE(waiting) << run.screen();
        testing::write_file(ctrl_c_file, "");
    }
    ASSERT_EQ(run.finish(std::chrono::minutes(3)), 0) << "the probe failed: " << run.screen();

    const auto state = read_report(report);
    if (c.ending != Ending::Itself) {
        ASSERT_EQ(state.at("ctrl_c_sent"), 1U) << testing::read_file(report);
    }
    EXPECT_EQ(state.at("exit_code"), c.exit_code) << run.screen();
    EXPECT_EQ(state.at("before_code_page"), 437U);
    EXPECT_EQ(state.at("before_output_mode"), 3U); // processed, wrapping, no escape sequences
    EXPECT_EQ(state.at("before_error_mode"), 3U);
    EXPECT_EQ(state.at("after_code_page"), state.at("before_code_page"));
    EXPECT_EQ(state.at("after_output_mode"), state.at("before_output_mode"));
    EXPECT_EQ(state.at("after_error_mode"), state.at("before_error_mode"));
}

INSTANTIATE_TEST_SUITE_P(
    Endings, WindowsConsoleStateTest,
    ::testing::Values(
        ConsoleCase{"AListing", {"game-versions"}, false, Ending::Itself, 0},
        ConsoleCase{"AFailedInstallation",
                    {"client", "-m", "1.20.1", "--dir", "{dir}"},
                    false,
                    Ending::Itself,
                    1},
        ConsoleCase{"AUsageError", {"client"}, false, Ending::Itself, 2},
        ConsoleCase{
            "CtrlC", {"client", "-m", "1.20.1", "--dir", "{dir}"}, true, Ending::CtrlC, 130}),
    [](const ::testing::TestParamInfo<ConsoleCase>& info) { return info.param.name; });

} // namespace
} // namespace velmora
