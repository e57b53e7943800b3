/*
 * Runs the installer binary end to end against a fixture server and checks what the VELMORA_LOG
 * filter adds to standard error. Every test goes through LogRecordsTest::run, which gives each run
 * its own numbered directory under one temporary root, remembers it in m_last_dir and removes any
 * inherited log variables, so only the filter passed in applies. The tests compare a quiet and a
 * traced run of the same command, count HTTP records against the requests the server saw, match
 * write and rename records against the files left on disk, and check that the style variable adds
 * colour codes.
 */
#include "installer_run.hpp"

#include "support/fixture_server.hpp"
#include "support/regex_literal.hpp"
#include "support/run_process.hpp"
#include "support/temp_dir.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::FixtureServer;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::ProcessResult;
using testing::regex_literal;
using testing::TempDir;

// Counts non-overlapping matches, because each search resumes just past the end of the previous
// match: "aa" in "aaaa" counts 2, not 3.
std::size_t count_of(const std::string& text, const std::string& piece) {
    std::size_t count = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos;
         at = text.find(piece, at + piece.size())) {
        ++count;
    }
    return count;
}

class LogRecordsTest : public ::testing::Test {
  protected:
    // The installer with `args` ("{dir}" stands for a fresh directory), and VELMORA_LOG set to
    // `filter` (unset when empty).
    ProcessResult run(std::vector<std::string> args, const std::string& filter,
                      std::vector<std::pair<std::string, std::string>> env = {}) {
        // m_runs makes the names run0, run1, and so on, so a second run of the same command never
        // sees the output of the first.
        const fs::path dir = m_temp / ("run" + std::to_string(m_runs++));
        // A client run needs a launcher_profiles.json in its target directory, so one with an
        // empty profiles object is written first; args must not be empty here.
        if (args.front() == "client") {
            testing::write_file(dir / "launcher_profiles.json", R"({"profiles": {}})");
        }
        for (std::string& arg : args) {
            if (arg == "{dir}") {
                arg = dir.string();
            }
        }
        auto spec = testing::installer_spec(m_server, std::move(args), {}, std::move(env));
        // Both variables are removed from the inherited environment, so the records depend only on
        // `filter` and on whatever the caller passes in `env`.
        spec.unset_env = {"VELMORA_LOG", "VELMORA_LOG_STYLE"};
        if (!filter.empty()) {
            spec.env.emplace_back("VELMORA_LOG", filter);
        }
        // Recorded before the run so that a test can walk the directory afterwards, whatever the
        // exit code.
        m_last_dir = dir;
        return testing::run_process(spec);
    }

    FixtureServer m_server;
    TempDir m_temp;
    fs::path m_last_dir;
    int m_runs = 0;
};

TEST_F(LogRecordsTest, TraceAddsOneRecordPerRequestOnStandardErrorAndLeavesStandardOutputAlone) {
    const std::vector<std::vector<std::string>> commands{
        {"intermediary-generations"},
        {"game-versions", "-s"},
        {"loader-versions", "--loader-type", "quilt"},
        {"client", "-m", "1.20.1", "--dir", "{dir}"},
        {"server", "-m", "1.20.1", "--dir", "{dir}"},
        {"prism", "-m", "1.20.1", "--dir", "{dir}"},
    };
    // Each command runs once with no filter and once at trace; clearing the server's log in
    // between means only the traced run's requests are counted.
    for (const auto& command : commands) {
        const std::string name = command.front();
        const ProcessResult quiet = run(command, "");
        m_server.clear_requests();
        const ProcessResult traced = run(command, "trace");
        const auto requests = m_server.requests();

        EXPECT_EQ(quiet.exit_code, 0) << testing::describe(quiet);
        EXPECT_EQ(traced.exit_code, 0) << testing::describe(traced);
        // Standard output must match byte for byte, so the records reach standard error only.
        EXPECT_EQ(traced.out, quiet.out) << name;
        EXPECT_EQ(quiet.err, "") << name;
        ASSERT_FALSE(requests.empty()) << name;
        // Exactly one debug GET record per request the server logged, and each one names the full
        // URL with status 200.
        EXPECT_EQ(count_of(traced.err, "[http] [debug] GET "), requests.size()) << name << "\n"
                                                                                << traced.err;
        for (const auto& request : requests) {
            EXPECT_THAT(traced.err, HasSubstr("[http] [debug] GET " + m_server.base_url() +
                                              request.path + " -> 200, "))
                << name;
        }
        EXPECT_THAT(traced.err, HasSubstr("[http] [trace] #0 Connected to 127.0.0.1")) << name;
        // No record may contain the text velmora-installer/, even at trace level.
        EXPECT_THAT(traced.err, Not(HasSubstr("velmora-installer/"))) << name;
    }
}

TEST_F(LogRecordsTest, DebugNamesEveryFileTheInstallersWroteWithItsSize) {
    for (const std::string command : {"server", "prism", "client"}) {
        const ProcessResult result = run({command, "-m", "1.20.1", "--dir", "{dir}"}, "debug");
        ASSERT_EQ(result.exit_code, 0) << testing::describe(result);
        EXPECT_THAT(result.err, Not(HasSubstr("[trace]")));
        std::size_t files = 0;
        // Every regular file left in the run's directory must have a Wrote record giving its exact
        // size, e.g. " (1234 bytes)\n".
        for (const auto& entry : fs::recursive_directory_iterator(m_last_dir)) {
            if (!entry.is_regular_file()) {
                continue;
            }
            ++files;
            const std::string size = " (" + std::to_string(entry.file_size()) + " bytes)\n";
            const fs::path parent = entry.path().parent_path();
            // Server and prism files, and the files directly in a client directory such as
            // launcher_profiles.json, are expected under their final paths; deeper client files
            // are matched against the hidden build directory instead.
            if (command != "client" || parent == m_last_dir) {
                EXPECT_THAT(result.err,
                            HasSubstr("[velmora] [debug] Wrote " + entry.path().string() + size))
                    << command;
                continue;
            }
            // A version is built in a hidden directory beside its place, then renamed into it.
            const std::string hidden = regex_literal(parent.parent_path().string()) + "/\\." +
                                       regex_literal(parent.filename().string()) +
                                       "\\.[0-9a-f]{12}\\.tmp";
            EXPECT_THAT(result.err, ::testing::ContainsRegex(
                                        "\\[velmora\\] \\[debug\\] Wrote " + hidden + "/" +
                                        regex_literal(entry.path().filename().string() + size)))
                << command;
            EXPECT_THAT(result.err,
                        ::testing::ContainsRegex("\\[velmora\\] \\[debug\\] Renamed " + hidden +
                                                 " to " + regex_literal(parent.string()) + "\n"))
                << command;
        }
        // Without this check, an empty directory would pass the loop with no assertion at all.
        EXPECT_GT(files, 0U) << command;
    }
}

TEST_F(LogRecordsTest, DebugNamesTheEarlierVersionRemovedByAReinstall) {
    const ProcessResult first = run({"client", "-m", "1.20.1", "--dir", "{dir}"}, "");
    ASSERT_EQ(first.exit_code, 0) << testing::describe(first);
    const fs::path dir = m_last_dir;
    const ProcessResult again = testing::run_process([&] {
        auto spec =
            testing::installer_spec(m_server, {"client", "-m", "1.20.1", "--dir", dir.string()});
        spec.env.emplace_back("VELMORA_LOG", "velmora=debug");
        return spec;
    }());
    ASSERT_EQ(again.exit_code, 0) << testing::describe(again);
    // The reinstall has to report removing a hidden .1.20.1…tmp directory under versions.
    EXPECT_THAT(again.err, ::testing::ContainsRegex("\\[velmora\\] \\[debug\\] Removed " +
                                                    (dir / "versions").string() +
                                                    "/\\.1\\.20\\.1[^ ]*\\.tmp\n"));
    EXPECT_THAT(again.err, Not(HasSubstr("[http]")));
}

TEST_F(LogRecordsTest, TheStyleVariableColoursTheLevelEvenOffATerminal) {
    const ProcessResult plain = run({"intermediary-generations"}, "debug");
    const ProcessResult coloured =
        run({"intermediary-generations"}, "debug", {{"VELMORA_LOG_STYLE", "always"}});
    EXPECT_THAT(plain.err, HasSubstr("[http] [debug] GET"));
    // With no style variable set, standard error is a pipe and carries no escape sequences.
    EXPECT_THAT(plain.err, Not(HasSubstr("\x1b[")));
    // With VELMORA_LOG_STYLE=always, only the level word is wrapped in the cyan code and reset,
    // even though standard error is not a terminal.
    EXPECT_THAT(coloured.err, HasSubstr("[http] [\x1b[36mdebug\x1b[m] GET"));
    EXPECT_EQ(coloured.out, plain.out);
}

} // namespace
} // namespace velmora
