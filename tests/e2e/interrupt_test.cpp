/*
 * End-to-end tests that run the installer against a fixture server, stop it with a signal at a
 * chosen moment, and check what it leaves behind. Each table case first runs an earlier command to
 * build a state in the target directory. A probe run of the interrupted command, in a directory of
 * its own, finds the exact request path to fault. The real run then starts as a live process and
 * is polled until the held request reaches the server or a temporary file appears. It is then
 * signalled and waited for, and its exit status, output and directory snapshot are compared with
 * the state before. Further tests cover SIGKILL leftovers, empty directories, signals ignored at
 * start and the terminal bar.
 */
#include "e2e/fault_injection_snapshot.hpp"
#include "e2e/installer_run.hpp"
#include "platform/interrupt.hpp"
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
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::eventually;
using testing::Fault;
using testing::FaultKind;
using testing::FixtureServer;
using testing::LiveProcess;
using testing::ProcessResult;
using testing::ProcessSpec;
using testing::TempDir;

// Where the installer is when the signal comes: waiting for the answer to a request, or with a
// download half written to its temporary file.
enum class Moment { AwaitingAnswer, HalfDownloaded };

// One row of the interrupt table. The cases pair SIGINT with 130, SIGHUP with 129 and SIGTERM with
// 143, which is 128 plus the signal number on Linux (for example 128 + 2 = 130).
struct InterruptCase {
    std::string name;
    std::vector<std::string> earlier; // the command that makes the earlier state
    std::vector<std::string> command; // the interrupted one; "{dir}" is the target directory
    // Receives the full request path with any query; probed_request strips the query only from the
    // path it returns.
    std::function<bool(const std::string&)> request; // the request held
    Moment moment;
    int signal_number;
    int exit_status;
};

// gtest calls this to print the parameter in failure messages; printing only the name avoids
// printing the std::function member.
void PrintTo(const InterruptCase& c, std::ostream* out) {
    *out << c.name;
}

bool is_server_jar(const std::string& path) {
    return path.starts_with("/v1/objects/");
}
bool is_server_launch_json(const std::string& path) {
    return path.ends_with("/server/json");
}
// Any jar that is neither under /v1/objects/ nor has "zarn" anywhere in its path.
bool is_library_jar(const std::string& path) {
    return path.ends_with(".jar") && !is_server_jar(path) && path.find("zarn") == std::string::npos;
}
// A request whose path contains "/libraries" but which is not itself a jar download.
bool is_generation_libraries(const std::string& path) {
    return path.find("/libraries") != std::string::npos && !path.ends_with(".jar");
}
bool is_latest_zarn(const std::string& path) {
    return path.starts_with("/api/maven/latest/") && path.find("zarn") != std::string::npos;
}
bool is_vanilla_launch_json(const std::string& path) {
    return path.starts_with("/mc-versions/") && path.ends_with("1.20.1.json");
}

// Works on its own copy of the words and replaces only words that are exactly "{dir}", so
// {"server", "-d", "{dir}"} with dir /tmp/x becomes {"server", "-d", "/tmp/x"}; a placeholder
// inside a longer word stays as written.
std::vector<std::string> with_dir(std::vector<std::string> words, const fs::path& dir) {
    for (auto& word : words) {
        if (word == "{dir}") {
            word = dir.string();
        }
    }
    return words;
}

using testing::installer_spec;

// Every request path the server saw, for failure messages.
std::string seen_paths(const FixtureServer& server) {
    std::string paths;
    for (const auto& request : server.requests()) {
        paths += request.path + "\n";
    }
    return paths;
}

// The path (without its query) of the first request that `held` matches among those of a run of
// `command` into a directory of its own below `temp`: the request to hold in the run under test.
std::optional<std::string> probed_request(FixtureServer& server, const TempDir& temp,
                                          const std::vector<std::string>& command,
                                          const std::function<bool(const std::string&)>& held) {
    // Clears the log so that only the probe's own requests are searched below.
    server.clear_requests();
    // The probe installs into temp/probe, so the target directory and its snapshot are not
    // touched.
    const ProcessResult probe = testing::run_process(
        installer_spec(server, with_dir(command, temp / "probe"), temp.path()));
    // EXPECT rather than ASSERT, because this function returns a value; a failed probe still has
    // its requests searched.
    EXPECT_EQ(probe.exit_code, 0) << testing::describe(probe);
    for (const auto& request : server.requests()) {
        if (held(request.path)) {
            // For "/a/b.jar?x=1" this returns "/a/b.jar"; without a '?', find gives npos and
            // substr keeps the whole path.
            return request.path.substr(0, request.path.find('?'));
        }
    }
    ADD_FAILURE() << "no such request:\n" << seen_paths(server);
    return std::nullopt;
}

// Whether a temporary file of ours for a file named `name` is below `dir` (a download's body
// goes there as it arrives, in blocks).
bool temporary_file_below(const fs::path& dir, const std::string& name) {
    // The error_code overloads keep a directory that does not exist yet from throwing: the loop
    // ends and false is returned, and eventually() polls again.
    std::error_code error;
    for (fs::recursive_directory_iterator it(dir, error), end; !error && it != end;
         it.increment(error)) {
        const std::string found = it->path().filename().string();
        // Matches names of the form ".<name>.<anything>.tmp", for example
        // ".server.jar.0123456789ab.tmp" for the name "server.jar".
        if (found.starts_with("." + name + ".") && found.ends_with(".tmp") &&
            it->is_regular_file(error)) {
            return true;
        }
    }
    return false;
}

class InterruptTest : public ::testing::TestWithParam<InterruptCase> {};

TEST_P(InterruptTest, LeavesTheTargetAsItWasAndNoTemporaryFile) {
    const InterruptCase& c = GetParam();
    FixtureServer server;
    TempDir temp;
    const fs::path dir = temp / "target";
    // Client commands get a launcher profile file in both the target and the probe directory
    // before either run.
    if (c.command.front() == "client") {
        testing::write_file(dir / "launcher_profiles.json", R"({"profiles": {}})");
        testing::write_file(temp / "probe" / "launcher_profiles.json", R"({"profiles": {}})");
    }
    const ProcessResult earlier =
        testing::run_process(installer_spec(server, with_dir(c.earlier, dir), temp.path()));
    ASSERT_EQ(earlier.exit_code, 0) << testing::describe(earlier);
    // The state that the interrupted run must leave unchanged, apart from new library files.
    const testing::Tree before = testing::snapshot(dir);

    // Finds the held path from the requests of an earlier run of the same command elsewhere.
    const std::optional<std::string> held = probed_request(server, temp, c.command, c.request);
    ASSERT_TRUE(held);
    // An AwaitingAnswer case stalls before any answer is sent. A HalfDownloaded case stalls after
    // part of the body has been sent, so the temporary file exists when the signal comes.
    server.fault(*held,
                 Fault{.kind = c.moment == Moment::AwaitingAnswer ? FaultKind::Stall
                                                                  : FaultKind::StallDuringBody});
    // Drops the probe's requests so the wait below sees only this run's requests.
    server.clear_requests();

    LiveProcess run(installer_spec(server, with_dir(c.command, dir), temp.path()));
    // Sends the signal only once the moment is reached. Without these waits the signal could
    // arrive before the installer reaches the held request, and the case would test nothing.
    if (c.moment == Moment::AwaitingAnswer) {
        ASSERT_TRUE(eventually([&] {
            const auto requests = server.requests();
            return std::any_of(requests.begin(), requests.end(),
                               [&](const auto& request) { return c.request(request.path); });
        })) << seen_paths(server);
    } else {
        // The temporary file is named after the last component of the held path.
        const std::string name = fs::path(*held).filename().string();
        ASSERT_TRUE(eventually([&] { return temporary_file_below(dir, name); }))
            << seen_paths(server);
    }
    run.signal(c.signal_number);
    const ProcessResult result = run.wait(std::chrono::seconds(60));

    EXPECT_EQ(result.exit_code, c.exit_status) << testing::describe(result);
    // Standard output must stay empty; only the exit status reports the interrupt.
    EXPECT_EQ(result.out, "") << "no report after an interrupt";
    const testing::Tree after = testing::snapshot(dir);
    // Libraries are published as they arrive: new ones may stand beside the earlier ones (their
    // paths carry their versions); nothing that was there changes.
    std::string changed;
    // Lists every earlier entry that is gone or differs in the after snapshot.
    for (const auto& [path, entry] : before) {
        const auto found = after.find(path);
        if (found == after.end() || !(found->second == entry)) {
            changed += path + "\n";
        }
    }
    for (const auto& [path, entry] : after) {
        // Lists a new entry only if it is outside libraries/.
        if (!before.contains(path) && !path.starts_with("libraries/")) {
            changed += "new: " + path + "\n";
        }
    }
    EXPECT_EQ(changed, "");
    EXPECT_EQ(testing::temporary_files(after), std::vector<std::string>{});
}

// The earlier server state uses another game version than the interrupted 1.20.1 command. The
// reinstall case instead uses k_server for both.
const std::vector<std::string> k_server_earlier{"server", "-m", "1.16.5", "-d", "{dir}"};
const std::vector<std::string> k_server{"server", "-m", "1.20.1", "-d", "{dir}"};
const std::vector<std::string> k_prism_earlier{"prism",         "-m",   "1.20.1", "-d", "{dir}",
                                               "--loader-type", "quilt"};
const std::vector<std::string> k_client{"client", "-m", "1.20.1", "-d", "{dir}"};

// Each test instance is named after its case's name field.
INSTANTIATE_TEST_SUITE_P(
    Moments, InterruptTest,
    ::testing::Values(
        InterruptCase{"ServerWaitingForTheLoaderJson", k_server_earlier, k_server,
                      is_server_launch_json, Moment::AwaitingAnswer, SIGINT, 130},
        InterruptCase{"ServerHalfWayThroughALibrary", k_server_earlier, k_server, is_library_jar,
                      Moment::HalfDownloaded, SIGHUP, 129},
        InterruptCase{"ServerHalfWayThroughServerJar", k_server_earlier, k_server, is_server_jar,
                      Moment::HalfDownloaded, SIGTERM, 143},
        InterruptCase{"ServerReinstallHalfWayThroughServerJar", k_server, k_server, is_server_jar,
                      Moment::HalfDownloaded, SIGINT, 130},
        InterruptCase{"PrismZipWaitingForTheLibraries",
                      k_prism_earlier,
                      {"prism", "-m", "1.20.1", "-d", "{dir}"},
                      is_generation_libraries,
                      Moment::AwaitingAnswer,
                      SIGTERM,
                      143},
        InterruptCase{"PrismDirectoryWaitingForZarn",
                      k_prism_earlier,
                      {"prism", "-m", "1.20.1", "-d", "{dir}", "--generate-zip", "false"},
                      is_latest_zarn,
                      Moment::AwaitingAnswer,
                      SIGHUP,
                      129},
        InterruptCase{"ClientWaitingForTheVanillaJson", k_client, k_client, is_vanilla_launch_json,
                      Moment::AwaitingAnswer, SIGINT, 130},
        InterruptCase{"ClientWaitingForZarn",
                      k_client,
                      {"client", "-m", "1.20.1", "-d", "{dir}", "--loader-type", "quilt"},
                      is_latest_zarn,
                      Moment::AwaitingAnswer,
                      SIGTERM,
                      143}),
    [](const ::testing::TestParamInfo<InterruptCase>& info) { return info.param.name; });

// SIGKILL cannot be handled, so this test checks cleanup by the next run rather than by the killed
// one.
TEST(InterruptTest, WhatAKilledRunLeftIsRemovedByTheNextRun) {
    FixtureServer server;
    TempDir temp;
    const fs::path dir = temp / "srv";
    const std::optional<std::string> jar = probed_request(server, temp, k_server, is_server_jar);
    ASSERT_TRUE(jar);
    // times = 1 stalls only the first matching request, which belongs to the killed run; the next
    // run downloads the jar normally.
    server.fault(*jar, Fault{.kind = FaultKind::StallDuringBody, .times = 1});

    {
        LiveProcess killed(installer_spec(server, with_dir(k_server, dir), temp.path()));
        const std::string name = "server.jar";
        ASSERT_TRUE(eventually([&] { return temporary_file_below(dir, name); }));
        killed.signal(SIGKILL);
        const ProcessResult result = killed.wait(std::chrono::seconds(60));
        // Checks the signal field, not the exit code, because the process ends by the signal
        // itself.
        ASSERT_EQ(result.signal, SIGKILL) << testing::describe(result);
    }
    // Confirms the leftover exists, so the final check shows that the next run removed it rather
    // than that none was made.
    ASSERT_FALSE(testing::temporary_files(testing::snapshot(dir)).empty())
        << "SIGKILL leaves the temporary file for the next run";

    const ProcessResult next =
        testing::run_process(installer_spec(server, with_dir(k_server, dir), temp.path()));
    ASSERT_EQ(next.exit_code, 0) << testing::describe(next);
    EXPECT_EQ(testing::temporary_files(testing::snapshot(dir)), std::vector<std::string>{});
}

// Every directory below `dir` with nothing in it.
std::vector<std::string> empty_directories_below(const fs::path& dir) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (entry.is_directory() && !entry.is_symlink() && fs::is_empty(entry.path())) {
            found.push_back(entry.path().lexically_relative(dir).string());
        }
    }
    return found;
}

class InterruptedLibraryTest : public ::testing::TestWithParam<int> {};

// An interrupted download takes back the directories it made for its file, as a failed one does.
TEST_P(InterruptedLibraryTest, LeavesNoEmptyDirectoryOfItsOwn) {
    const int signal_number = GetParam();
    FixtureServer server;
    TempDir temp;
    const std::optional<std::string> library =
        probed_request(server, temp, k_server, is_library_jar);
    ASSERT_TRUE(library);
    server.fault(*library, Fault{.kind = FaultKind::StallDuringBody});

    const fs::path dir = temp / "srv";
    LiveProcess run(installer_spec(server, with_dir(k_server, dir), temp.path()));
    const std::string name = fs::path(*library).filename().string();
    ASSERT_TRUE(eventually([&] { return temporary_file_below(dir, name); })) << seen_paths(server);
    run.signal(signal_number);
    const ProcessResult result = run.wait(std::chrono::seconds(60));

    // Takes the expected status from the platform's interrupt_exit_status instead of a table, so
    // every signal of this suite is checked against it.
    EXPECT_EQ(result.exit_code, platform::interrupt_exit_status(signal_number))
        << testing::describe(result);
    EXPECT_EQ(empty_directories_below(dir), std::vector<std::string>{});
    EXPECT_EQ(testing::temporary_files(testing::snapshot(dir)), std::vector<std::string>{});
}

// Instance names come from glibc's sigabbrev_np, for example "INT" for SIGINT.
INSTANTIATE_TEST_SUITE_P(Signals, InterruptedLibraryTest,
                         ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(sigabbrev_np(info.param));
                         });

// Whether `signal_number` waits in the queue of process `pid` (for one of its threads or all).
bool pending(pid_t pid, int signal_number) {
    // Opening fails once the process is gone; the loop then reads nothing and false is returned.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("SigPnd:") || line.starts_with("ShdPnd:")) {
            // SigPnd holds the signals pending for the thread and ShdPnd those for the whole
            // process, both as hex masks.
            const unsigned long long mask =
                std::stoull(line.substr(line.find(':') + 1), nullptr, 16);
            // Signal n is bit n - 1, so SIGTERM (15) is bit 14, mask 0x4000.
            if ((mask >> (signal_number - 1)) & 1U) {
                return true;
            }
        }
    }
    return false;
}

class IgnoredAtStartTest : public ::testing::TestWithParam<int> {};

// nohup and a script's background job start the program with the signal ignored: it must not
// end the installation.
TEST_P(IgnoredAtStartTest, TheSignalSentDuringADownloadLetsTheInstallationComplete) {
    const int signal_number = GetParam();
    FixtureServer server;
    TempDir temp;
    const std::optional<std::string> library =
        probed_request(server, temp, k_server, is_library_jar);
    ASSERT_TRUE(library);
    // HoldDuringBody keeps the body paused until release_held(), unlike the stalls above, so the
    // download can go on after the signal.
    server.fault(*library, Fault{.kind = FaultKind::HoldDuringBody});

    const fs::path dir = temp / "srv";
    ProcessSpec spec = installer_spec(server, with_dir(k_server, dir), temp.path());
    // The child starts with this signal already ignored.
    spec.ignored_signals = {signal_number};
    LiveProcess run(spec);
    const std::string name = fs::path(*library).filename().string();
    ASSERT_TRUE(eventually([&] { return temporary_file_below(dir, name); })) << seen_paths(server);
    run.signal(signal_number);
    // Taken (or never queued) before the download goes on.
    ASSERT_TRUE(eventually([&] { return !pending(run.pid(), signal_number); }));
    // The download goes on only after the signal has been taken. If the installer had ended
    // because of the signal, the wait below would see a nonzero status.
    server.release_held();
    const ProcessResult result = run.wait(std::chrono::seconds(120));

    EXPECT_EQ(result.exit_code, 0) << testing::describe(result);
    EXPECT_TRUE(fs::is_regular_file(dir / "server.jar"));
    EXPECT_EQ(testing::temporary_files(testing::snapshot(dir)), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Signals, IgnoredAtStartTest, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(sigabbrev_np(info.param));
                         });

TEST(InterruptTest, OnATerminalTheBarIsClearedBeforeTheExit) {
    FixtureServer server;
    TempDir temp;
    const fs::path dir = temp / "mc";
    testing::write_file(dir / "launcher_profiles.json", R"({"profiles": {}})");
    // Stalls the client's launch JSON so that the run stays at 0% on the bar.
    server.fault("/mc-versions/launch/1.20.1.json", Fault{.kind = FaultKind::Stall});

    testing::TerminalProcess program(
        ProcessSpec{.program = VELMORA_INSTALLER_BIN,
                    .args = {"client", "-m", "1.20.1", "-d", dir.string()},
                    .env = server.env(),
                    .unset_env = {"VELMORA_LOG", "VELMORA_LOG_STYLE"}},
        80);
    const std::string& screen = program.screen();
    // Reads the terminal on each poll; screen() refers to the accumulated text, so the same
    // reference sees new output.
    const bool waiting = eventually([&] {
        program.read_some(std::chrono::milliseconds(100));
        const auto requests = server.requests();
        return std::any_of(requests.begin(), requests.end(),
                           [](const auto& request) {
                               return request.path.starts_with("/mc-versions/launch/");
                           }) &&
               screen.find("[0%]") != std::string::npos;
    });
    // If the wait failed, SIGKILL ends the child anyway. The asserts come after finish(), so the
    // process is always waited for before the test stops.
    program.signal(waiting ? SIGINT : SIGKILL);
    const int status = program.finish(std::chrono::seconds(60));
    ASSERT_TRUE(waiting) << screen;
    ASSERT_NE(status, -1) << "the installer did not exit: " << screen;
    EXPECT_EQ(status, 130);
    // "\r\x1b[2K" is a carriage return and the ANSI sequence that erases the whole line; it must
    // be the last thing written.
    EXPECT_TRUE(screen.ends_with("\r\x1b[2K")) << "the bar's line is cleared last: " << screen;
}

} // namespace
} // namespace velmora
