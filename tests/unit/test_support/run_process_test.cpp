/*
 * Runs real commands through run_process and LiveProcess and checks what comes back: both output
 * streams, exit code versus terminating signal, argument and stdin passing, environment changes,
 * working directory, time-out, a program that cannot start, and output large enough to fill pipes.
 * The ProcessSpec values are built in aggregate order. In that order the third field is added
 * environment, the fifth the working directory, the sixth stdin text and the seventh the time-out.
 */
#include "support/live_process.hpp"
#include "support/run_process.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>

namespace velmora::testing {
namespace {

using namespace std::chrono_literals;

// One table row: the spec to run, plus the exit code, signal and stream texts expected back.
struct ProcessCase {
    std::string name;
    ProcessSpec spec;
    int exit_code;
    int signal;
    std::string out;
    std::string err;
};

TEST(RunProcess, CapturesStreamsAndHowTheProcessEnded) {
    // A run ended by a signal expects exit_code -1 and the signal number, and a normal exit
    // expects signal 0; the printf row shows that an argument with a space and an empty argument
    // each arrive as one argument.
    const std::vector<ProcessCase> cases{
        {"exit 0", {"sh", {"-c", "printf out; printf err >&2"}}, 0, 0, "out", "err"},
        {"exit 7", {"sh", {"-c", "echo bye; exit 7"}}, 7, 0, "bye\n", ""},
        {"killed", {"sh", {"-c", "kill -TERM $$"}}, -1, SIGTERM, "", ""},
        {"arguments kept whole", {"printf", {"%s|", "a b", "", "c"}}, 0, 0, "a b||c|", ""},
        {"stdin", {"cat", {}, {}, {}, {}, std::string("from stdin")}, 0, 0, "from stdin", ""},
        {"no stdin is empty", {"cat", {}}, 0, 0, "", ""},
        {"environment added",
         {"sh", {"-c", "printf %s \"$VELMORA_RUN_TEST\""}, {{"VELMORA_RUN_TEST", "set"}}},
         0,
         0,
         "set",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ProcessResult result = run_process(c.spec);
        EXPECT_EQ(result.exit_code, c.exit_code) << describe(result);
        EXPECT_EQ(result.signal, c.signal);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
        EXPECT_FALSE(result.timed_out);
        EXPECT_EQ(result.error, "");
    }
}

TEST(RunProcess, UnsetsAndOverridesInheritedVariables) {
    ::setenv("VELMORA_RUN_INHERITED", "parent", 1);
    ProcessSpec spec{"sh", {"-c", "printf '%s/%s' \"${VELMORA_RUN_INHERITED-unset}\" \"$HOME\""}};
    // The first run sees the variable inherited from this test process and the real HOME.
    EXPECT_EQ(run_process(spec).out, "parent/" + std::string(std::getenv("HOME")));
    spec.unset_env = {"VELMORA_RUN_INHERITED"};
    spec.env = {{"HOME", "/nowhere"}};
    // unset_env removes the inherited variable so that the ${...-unset} default applies, and env
    // replaces HOME, giving "unset" + "/" + "/nowhere".
    EXPECT_EQ(run_process(spec).out, "unset//nowhere");
    ::unsetenv("VELMORA_RUN_INHERITED");
}

TEST(RunProcess, RunsInTheGivenDirectory) {
    TempDir dir;
    const ProcessResult result = run_process({"pwd", {}, {}, {}, dir.path()});
    EXPECT_EQ(result.out, dir.path().string() + "\n");
}

TEST(RunProcess, TimeOutKillsTheProcessAndWhatItStarted) {
    // The grandchild keeps the output pipe open for an hour; the time-out must still end the run.
    // The time-out leaves a loaded machine time to print "started".
    const auto start = std::chrono::steady_clock::now();
    const ProcessResult result =
        run_process({"sh", {"-c", "sleep 3600 & echo started; wait"}, {}, {}, {}, {}, 10s});
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5min);
    EXPECT_TRUE(result.timed_out);
    // A timed-out run reports SIGKILL and still returns the output written before the kill.
    EXPECT_EQ(result.signal, SIGKILL);
    EXPECT_EQ(result.out, "started\n");
}

TEST(RunProcess, ProgramThatDoesNotExistIsReportedNotThrown) {
    // A start failure comes back as text built from the program path and the system error message,
    // with exit_code -1.
    const ProcessResult result = run_process({"/nonexistent/velmora-program", {}});
    EXPECT_EQ(result.error, "cannot start /nonexistent/velmora-program: No such file or directory");
    EXPECT_EQ(result.exit_code, -1);
}

TEST(RunProcess, LargeOutputOnBothStreamsDoesNotDeadlock) {
    // A million bytes per stream is more than a pipe usually buffers, so the test only passes if
    // both streams are read while the child is still writing.
    const ProcessResult result =
        run_process({"sh", {"-c", "head -c 1000000 /dev/zero; head -c 1000000 /dev/zero >&2"}});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out.size(), 1000000u);
    EXPECT_EQ(result.err.size(), 1000000u);
}

// A build inside a private directory (a clone made in `mktemp -d`) runs as another user too.
TEST(LiveProcessTest, RunsAProgramInAPrivateDirectoryAsAnotherUser) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can start a program as another user";
    }
    namespace fs = std::filesystem;
    TempDir dir;
    // Mode 0700 gives other users no access to the directory, which is the situation under test.
    fs::permissions(dir.path(), fs::perms::owner_all);
    const fs::path program = dir / "clone" / "build" / "id";
    fs::create_directories(program.parent_path());
    fs::copy_file("/usr/bin/id", program);
    ProcessSpec spec{program.string(), {"-u"}};
    // The child should run with user and group id 65534, and id -u then prints that user id.
    spec.user_and_group_id = 65534;

    LiveProcess process(spec);
    const ProcessResult result = process.wait(std::chrono::minutes(1));

    EXPECT_EQ(result.exit_code, 0) << describe(result);
    EXPECT_EQ(result.out, "65534\n");
}

} // namespace
} // namespace velmora::testing
