#include "e2e/installer_run.hpp"
#include "support/fixture_server.hpp"
#include "support/live_process.hpp"
#include "support/pseudo_terminal.hpp"
#include "support/run_process.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::eventually;
using testing::FixtureServer;
using testing::LiveProcess;
using testing::ProcessResult;
using testing::ProcessSpec;
using testing::TempDir;

// The status the stand-in server exits with, after its second signal.
constexpr int k_server_status = 7;

// The lines the stand-in server recorded so far.
std::vector<std::string> recorded(const fs::path& record) {
    std::vector<std::string> lines;
    std::ifstream in(record);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

bool has_line(const fs::path& record, const std::string& line) {
    const auto lines = recorded(record);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::string name_of(int signal_number) {
    return sigabbrev_np(signal_number);
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) {
        text += line + "\n";
    }
    return text;
}

// `server ... run` with the stand-in server, which records into `record`.
ProcessSpec run_spec(const FixtureServer& server, const TempDir& temp, const fs::path& record) {
    return testing::installer_spec(server,
                                   {"server", "-m", "1.20.1", "-d", (temp / "srv").string(), "run",
                                    "--java", VELMORA_SIGNAL_RECORDER_BIN},
                                   temp.path(), {{"VELMORA_TEST_SIGNAL_RECORD", record.string()}});
}

// Whether every thread of `pid` is stopped (SIGSTOP has taken effect).
bool stopped(pid_t pid) {
    std::error_code error;
    bool any = false;
    for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/task", error), end;
         !error && it != end; it.increment(error)) {
        std::ifstream stat(it->path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const std::size_t name_end = text.rfind(')');
        if (name_end == std::string::npos || name_end + 2 >= text.size() ||
            text[name_end + 2] != 'T') {
            return false;
        }
        any = true;
    }
    return any;
}

class ServerRunSignalTest : public ::testing::TestWithParam<int> {};

// A stop sent to the installer alone (as a container manager or `kill <pid>` sends it) reaches
// the server once; the installer then exits with the server's status.
TEST_P(ServerRunSignalTest, AStopSentToTheInstallerReachesTheServerOnce) {
    const int sent = GetParam();
    // A second stop, which tells that nothing more of the first is on its way.
    const int fence = sent == SIGTERM ? SIGINT : SIGTERM;
    FixtureServer server;
    TempDir temp;
    const fs::path record = temp / "signals";

    LiveProcess installer(run_spec(server, temp, record));
    ASSERT_TRUE(eventually([&] { return has_line(record, "running"); }))
        << joined(recorded(record));
    installer.signal(sent);
    ASSERT_TRUE(eventually([&] { return has_line(record, name_of(sent)); }))
        << "the server never heard of the stop: " << joined(recorded(record));
    installer.signal(fence);
    const ProcessResult result = installer.wait(std::chrono::seconds(60));

    EXPECT_EQ(result.exit_code, k_server_status) << testing::describe(result);
    EXPECT_EQ(joined(recorded(record)),
              joined({"ignored:", "running", name_of(sent), name_of(fence)}));
}

INSTANTIATE_TEST_SUITE_P(Signals, ServerRunSignalTest, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return name_of(info.param);
                         });

// A Ctrl-C reaches the whole foreground group, the server with it: the installer does not send
// it again.
TEST(ServerRunTerminalTest, ACtrlCReachesTheServerOnce) {
    FixtureServer server;
    TempDir temp;
    const fs::path record = temp / "signals";
    ProcessSpec spec = run_spec(server, temp, record);
    spec.unset_env = {"VELMORA_LOG", "VELMORA_LOG_STYLE"};
    testing::TerminalProcess program(spec, 80);
    const auto reading_until = [&](auto condition) {
        return eventually([&] {
            program.read_some(std::chrono::milliseconds(10));
            return condition();
        });
    };
    ASSERT_TRUE(reading_until([&] { return has_line(record, "running"); })) << program.screen();

    // The installer is held while the key is typed, so that a second SIGINT from it could not
    // merge with the terminal's one still pending at the server.
    program.signal(SIGSTOP);
    ASSERT_TRUE(reading_until([&] { return stopped(program.pid()); }));
    ASSERT_TRUE(program.type("\x03"));
    ASSERT_TRUE(reading_until([&] { return has_line(record, "INT"); }))
        << "the Ctrl-C did not reach the server: " << joined(recorded(record));
    program.signal(SIGCONT);
    program.signal(SIGTERM);
    const int status = program.finish(std::chrono::seconds(60));

    EXPECT_EQ(status, k_server_status) << program.screen();
    EXPECT_EQ(joined(recorded(record)), joined({"ignored:", "running", "INT", "TERM"}));
}

// A signal ignored when the installer started (nohup) is ignored by the server too; the others
// still reach it.
TEST(ServerRunIgnoredSignalTest, ASignalIgnoredAtStartStaysIgnoredInTheServer) {
    FixtureServer server;
    TempDir temp;
    const fs::path record = temp / "signals";
    ProcessSpec spec = run_spec(server, temp, record);
    spec.ignored_signals = {SIGHUP};

    LiveProcess installer(spec);
    ASSERT_TRUE(eventually([&] { return has_line(record, "running"); }))
        << joined(recorded(record));
    installer.signal(SIGINT);
    ASSERT_TRUE(eventually([&] { return has_line(record, "INT"); })) << joined(recorded(record));
    installer.signal(SIGTERM);
    const ProcessResult result = installer.wait(std::chrono::seconds(60));

    EXPECT_EQ(result.exit_code, k_server_status) << testing::describe(result);
    EXPECT_EQ(joined(recorded(record)), joined({"ignored: HUP", "running", "INT", "TERM"}));
}

} // namespace
} // namespace velmora
