#include "e2e/installer_run.hpp"
#include "support/fixture_server.hpp"
#include "support/pseudo_terminal.hpp"
#include "support/run_process.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::FixtureServer;
using testing::k_install_report;
using testing::ProcessResult;
using testing::ProcessSpec;
using testing::TempDir;

struct TerminalRun {
    int status = -1;
    std::string screen; // every byte the program wrote to the terminal, "\r\n" turned into "\n"
};

// Runs the installer on a pseudo-terminal `columns` wide (standard output and error both) and
// reads everything it writes until it exits.
TerminalRun run_on_terminal(const std::vector<std::string>& args,
                            const std::vector<std::pair<std::string, std::string>>& env,
                            const fs::path& cwd, unsigned short columns = 80) {
    testing::TerminalProcess program(ProcessSpec{.program = VELMORA_INSTALLER_BIN,
                                                 .args = args,
                                                 .env = env,
                                                 .unset_env = {"VELMORA_LOG", "VELMORA_LOG_STYLE"},
                                                 .cwd = cwd},
                                     columns);
    TerminalRun run;
    run.status = program.finish(std::chrono::minutes(3));
    run.screen = program.screen();
    for (std::size_t at = run.screen.find("\r\n"); at != std::string::npos;
         at = run.screen.find("\r\n", at)) {
        run.screen.replace(at, 2, "\n");
    }
    return run;
}

class ProgressDisplayTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::write_file(m_launcher / "launcher_profiles.json", R"({"profiles": {}})");
    }

    FixtureServer m_server;
    TempDir m_temp;
    fs::path m_launcher = m_temp / "launcher";
};

TEST_F(ProgressDisplayTest, OnATerminalTheTextsStandAboveTheBarThatIsClearedBeforeTheReport) {
    const TerminalRun run = run_on_terminal({"client", "-m", "1.20.1", "-d", m_launcher.string()},
                                            m_server.env(), m_temp.path());
    ASSERT_EQ(run.status, 0) << run.screen;
    const std::string& screen = run.screen;

    // Every progress text is printed on a line of its own above the bar, in order.
    std::size_t position = 0;
    for (const std::string& text : std::vector<std::string>{
             "Installing client for 1.20.1 using Fabric Loader 0.17.0-beta.1 to " +
                 m_launcher.string() + "\n",
             std::string("Fetching launch jsons...\n"), std::string("Setting up destination...\n"),
             std::string("Creating Files...\n"), std::string("Done!\n")}) {
        const std::size_t found = screen.find("\x1b[2K" + text, position);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << text << "\n"
                                            << screen;
        position = found + text.size();
    }
    // The bar: green done part, cyan remainder, 80 columns in all, with its percentage.
    const std::string empty_bar = "[\x1b[36m" + std::string(72, '-') + "\x1b[0m] [0%] ";
    EXPECT_NE(screen.find("\r\x1b[2K" + empty_bar), std::string::npos) << screen;
    const std::string bar_at_20 = "[\x1b[32m" + std::string(14, '#') + ">\x1b[0m\x1b[36m" +
                                  std::string(56, '-') + "\x1b[0m] [20%] ";
    EXPECT_NE(screen.find(bar_at_20), std::string::npos) << screen;

    // The bar is cleared, and nothing of it comes after the report.
    const std::size_t report = screen.find(k_install_report);
    ASSERT_NE(report, std::string::npos) << screen;
    EXPECT_TRUE(screen.ends_with(k_install_report)) << screen;
    EXPECT_EQ(screen.rfind("\r\x1b[2K"), report - 5);
    EXPECT_EQ(screen.find("%] ", report), std::string::npos);
}

TEST_F(ProgressDisplayTest, OnANarrowTerminalTheBarNeverWraps) {
    constexpr std::size_t k_columns = 7;
    const TerminalRun run = run_on_terminal({"client", "-m", "1.20.1", "-d", m_launcher.string()},
                                            m_server.env(), m_temp.path(), k_columns);
    ASSERT_EQ(run.status, 0) << run.screen;

    // The lines printed above the bar and the report end in a line feed and are written once;
    // everything else is a drawing of the bar, which is overwritten from its first column.
    const std::string screen = testing::without_escapes(run.screen);
    std::vector<std::string> printed;
    std::size_t bars = 0;
    std::size_t start = 0;
    while (start < screen.size()) {
        const std::size_t end = screen.find_first_of("\r\n", start);
        const std::string piece = screen.substr(start, end - start);
        if (end != std::string::npos && screen[end] == '\n') {
            printed.push_back(piece);
        } else if (!piece.empty()) {
            ++bars;
            EXPECT_LE(piece.size(), k_columns) << "the bar wraps: \"" << piece << "\"";
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    EXPECT_GE(bars, 1U) << run.screen;
    // The texts above the bar are not cut.
    EXPECT_NE(std::find(printed.begin(), printed.end(), "Fetching launch jsons..."), printed.end())
        << run.screen;
    EXPECT_TRUE(run.screen.ends_with(k_install_report)) << run.screen;
}

// An editor's shell buffer or a serial console (TERM=dumb) prints escape sequences as they are.
TEST_F(ProgressDisplayTest, OnADumbTerminalTheBarDrawsNoEscapeSequence) {
    auto env = m_server.env();
    env.emplace_back("TERM", "dumb");
    const TerminalRun run =
        run_on_terminal({"client", "-m", "1.20.1", "-d", m_launcher.string()}, env, m_temp.path());
    ASSERT_EQ(run.status, 0) << run.screen;
    EXPECT_EQ(run.screen.find('\x1b'), std::string::npos) << run.screen;
    const std::string bar_at_20 =
        "[" + std::string(14, '#') + ">" + std::string(56, '-') + "] [20%] ";
    EXPECT_NE(run.screen.find(bar_at_20), std::string::npos) << run.screen;
    EXPECT_NE(run.screen.find("Fetching launch jsons...\n"), std::string::npos) << run.screen;
    // The bar's line is blanked before the report.
    EXPECT_TRUE(run.screen.ends_with("\r" + std::string(80, ' ') + "\r" + k_install_report))
        << run.screen;
}

TEST_F(ProgressDisplayTest, WithoutATerminalNoBarAndNoTextAppear) {
    ProcessSpec spec =
        testing::installer_spec(m_server, {"--client", "-m", "1.20.1", "-d", m_launcher.string()},
                                {}, {{"VELMORA_WORKER_THREADS", "1"}});
    spec.unset_env = {"VELMORA_LOG", "VELMORA_LOG_STYLE"};
    const ProcessResult result = testing::run_process(spec);
    EXPECT_EQ(result.exit_code, 0) << testing::describe(result);
    EXPECT_EQ(result.out, k_install_report);
    EXPECT_EQ(result.err, "");
}

TEST_F(ProgressDisplayTest, AFailedInstallationClearsTheBarAndReportsOnStandardOutputWith1) {
    const fs::path missing = m_temp / "no-such-launcher";
    const TerminalRun run = run_on_terminal({"client", "-m", "1.20.1", "-d", missing.string()},
                                            m_server.env(), m_temp.path());
    EXPECT_EQ(run.status, 1) << run.screen;
    const std::size_t report = run.screen.find(testing::k_error_prefix);
    ASSERT_NE(report, std::string::npos) << run.screen;
    EXPECT_EQ(run.screen.rfind("\r\x1b[2K"), report - 5) << run.screen;
    EXPECT_TRUE(run.screen.ends_with("\n"));
    EXPECT_FALSE(fs::exists(missing));
}

TEST_F(ProgressDisplayTest, OnATerminalLogRecordsStandAboveTheBarNotInsideItsLine) {
    auto env = m_server.env();
    env.emplace_back("VELMORA_LOG", "debug");
    const TerminalRun run =
        run_on_terminal({"client", "-m", "1.20.1", "-d", m_launcher.string()}, env, m_temp.path());
    ASSERT_EQ(run.status, 0) << run.screen;
    std::size_t records = 0;
    for (std::size_t start = 0, end = 0; start < run.screen.size(); start = end + 1) {
        end = std::min(run.screen.find('\n', start), run.screen.size());
        std::string line = run.screen.substr(start, end - start);
        if (line.find("[http] [") == std::string::npos &&
            line.find("[velmora] [") == std::string::npos) {
            continue;
        }
        ++records;
        // What the terminal shows of the line: the text after the last clearing of it.
        const std::size_t cleared = line.rfind("\r\x1b[2K");
        if (cleared != std::string::npos) {
            line.erase(0, cleared + 5);
        }
        EXPECT_TRUE(line.starts_with("[20")) << line;
    }
    EXPECT_GT(records, 10U) << run.screen;
    EXPECT_TRUE(run.screen.ends_with(k_install_report)) << run.screen;
}

// While the installer waits for a server that keeps it waiting, its front end sleeps. The wait
// is long and the bound is on CPU time, not on wall time: the rest of the run (start-up,
// handshakes, writing files) costs a fixed amount of CPU time, several times more on a busy
// machine or under the sanitizers, which the bound leaves room for; a front end that polled
// would spend the whole wait on a core, or, on a machine busy with other work, its share of one,
// several times the bound.
TEST(ProgressWaitTest, WaitingForASlowServerLeavesTheCoreIdle) {
    constexpr std::chrono::seconds k_wait(20);
    FixtureServer server;
    server.fault("/mc-versions/version_manifest.json",
                 testing::Fault{.kind = testing::FaultKind::SlowResponse, .delay = k_wait});
    TempDir temp;
    const fs::path launcher = temp / "launcher";
    testing::write_file(launcher / "launcher_profiles.json", R"({"profiles": {}})");
    // The stall limit stays far beyond the wait.
    ProcessSpec spec =
        testing::installer_spec(server, {"client", "-m", "1.20.1", "-d", launcher.string()}, {},
                                {{"VELMORA_STALL_TIMEOUT", "600"}});
    spec.timeout = std::chrono::minutes(5);
    const ProcessResult result = testing::run_process(spec);
    ASSERT_EQ(result.exit_code, 0) << testing::describe(result);
    EXPECT_GE(result.wall_time, k_wait); // the wait was in effect
    EXPECT_LT(result.cpu_time, k_wait / 4)
        << "CPU " << result.cpu_time.count() << " us in " << result.wall_time.count() << " us";
}

} // namespace
} // namespace velmora
