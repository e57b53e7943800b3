/*
 * Tests ChildProcess on POSIX. start runs a program with an argument list and an optional working
 * directory. wait returns an ExitStatus holding an optional exit code and a signal number, where 0
 * means no signal. The object owns the child until it is waited for, moved from or destroyed. Most
 * tests go through run_shell, whose sh -c scripts write what they observe into files in a TempDir
 * that the test reads back. Parameterised suites cover how a child can end and the exact error
 * text for each failed start. Other tests cover argument fidelity, environment inheritance, closed
 * descriptors, signal disposition, relative program paths, double waits, destruction and moves.
 */
#include "platform/process.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Runs `sh -c script` with `extra` as $0, $1, ... in `cwd` and waits for it.
ExitStatus run_shell(const std::string& script, const std::vector<std::string>& extra = {},
                     const fs::path& cwd = {}) {
    // sh -c gives the first argument after the script to $0 and the rest to $1 and onwards, so
    // extra[0] becomes $0.
    std::vector<std::string> args{"-c", script};
    args.insert(args.end(), extra.begin(), extra.end());
    auto child = ChildProcess::start("sh", args, cwd);
    EXPECT_TRUE(child) << child.error();
    if (!child) {
        // A failed start returns a default ExitStatus; the EXPECT above has already marked the
        // test failed.
        return {};
    }
    auto status = child->wait();
    EXPECT_TRUE(status) << status.error();
    // A failed wait likewise gives a default ExitStatus, so the caller's comparison fails instead
    // of throwing.
    return status.value_or(ExitStatus{});
}

struct EndCase {
    std::string script;
    ExitStatus expected;
};

class ChildProcessEndTest : public ::testing::TestWithParam<EndCase> {};

TEST_P(ChildProcessEndTest, WaitReportsHowTheChildEnded) {
    EXPECT_EQ(run_shell(GetParam().script), GetParam().expected);
}

// "kill -TERM $$" makes the shell signal itself, so wait reports no exit code and signal 15. exit
// 255 is the highest exit code a POSIX status carries.
INSTANTIATE_TEST_SUITE_P(Ends, ChildProcessEndTest,
                         ::testing::Values(EndCase{"exit 0", {0, 0}}, EndCase{"exit 3", {3, 0}},
                                           EndCase{"exit 255", {255, 0}},
                                           EndCase{"kill -TERM $$", {std::nullopt, 15}}));

TEST(ChildProcessTest, ArgumentsArriveExactlyAndTheWorkingDirectoryIsUsed) {
    TempDir dir;
    // Each of $0 and $@ is printed in brackets, so the empty argument shows as [] and the lone
    // space as [ ]. This proves arguments are neither split nor dropped, and that a leading dash
    // passes unchanged.
    const auto status = run_shell(R"(printf '[%s]\n' "$0" "$@" > out.txt; pwd -P > pwd.txt)",
                                  {"zero", "-Done=1", "", "two words", " "}, dir.path());
    EXPECT_EQ(status, (ExitStatus{0, 0}));
    EXPECT_EQ(read_file(dir / "out.txt"), "[zero]\n[-Done=1]\n[]\n[two words]\n[ ]\n");
    // pwd -P prints the path with symbolic links resolved, so the match also needs dir.path() to
    // hold none.
    EXPECT_EQ(read_file(dir / "pwd.txt"), dir.path().string() + "\n");
}

TEST(ChildProcessTest, TheEnvironmentIsInherited) {
    TempDir dir;
    // The last argument 1 overwrites any existing value. The child must see the value without
    // being given an environment explicitly.
    ASSERT_EQ(::setenv("VELMORA_PROCESS_TEST_VALUE", "inherited value", 1), 0);
    run_shell(R"(printf '%s' "$VELMORA_PROCESS_TEST_VALUE" > env.txt)", {}, dir.path());
    ::unsetenv("VELMORA_PROCESS_TEST_VALUE");
    EXPECT_EQ(read_file(dir / "env.txt"), "inherited value");
}

TEST(ChildProcessTest, OnlyTheStandardStreamsAreShared) {
    TempDir dir;
    // The descriptor is opened without O_CLOEXEC, so it would survive exec unless start closes it
    // in the child.
    const int fd = ::open((dir / "held").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    // Tested before any redirection, which could reuse the number.
    run_shell(R"(a=closed; [ -e /proc/self/fd/$1 ] && a=open
                 b=closed; [ -e /proc/self/fd/1 ] && b=open
                 printf '%s\n%s\n' "$a" "$b" > fd.txt)",
              {"sh", std::to_string(fd)}, dir.path());
    ::close(fd);
    // The first line is for the extra descriptor, which must be closed; the second is for standard
    // output, which must stay open.
    EXPECT_EQ(read_file(dir / "fd.txt"), "closed\nopen\n");
}

TEST(ChildProcessTest, AChildTakesTheFileSizeSignalAtItsDefaultAction) {
    TempDir dir;
    // As the installer ignores it; an ignored signal would stay ignored across exec.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    run_shell("grep '^SigIgn:' /proc/self/status > ignored.txt", {}, dir.path());
    std::signal(SIGXFSZ, previous);
    const std::string line = read_file(dir / "ignored.txt");
    ASSERT_TRUE(line.starts_with("SigIgn:")) << line;
    // The SigIgn field is a hex mask in which bit n-1 set means signal n is ignored. substr(7)
    // skips "SigIgn:", and stoull skips the whitespace after it. On Linux SIGXFSZ is 25, so the
    // test checks bit 24 (0x1000000).
    const unsigned long long ignored = std::stoull(line.substr(7), nullptr, 16);
    EXPECT_EQ(ignored & (1ULL << (SIGXFSZ - 1)), 0U) << line;
}

TEST(ChildProcessTest, ARelativeProgramPathIsTakenFromTheCurrentDirectory) {
    TempDir programs;
    TempDir work;
    write_file(programs / "tool.sh", "#!/bin/sh\npwd -P > where.txt\n");
    fs::permissions(programs / "tool.sh", fs::perms::owner_all);
    // The relative text is taken against the test's own current directory, not the child's.
    const fs::path relative = fs::relative(programs / "tool.sh", fs::current_path());
    ASSERT_TRUE(relative.is_relative());
    // Deeper than the program's directory, so the same relative text cannot reach it from there.
    const fs::path deep = work / "a" / "b" / "c";
    fs::create_directories(deep);
    // The child starts in deep, yet the program must still be found by resolving the relative text
    // against the parent's current directory. where.txt lands in deep because the script runs
    // there.
    auto child = ChildProcess::start(relative, {}, deep);
    ASSERT_TRUE(child) << child.error();
    EXPECT_EQ(child->wait(), (ExitStatus{0, 0}));
    EXPECT_EQ(read_file(deep / "where.txt"), deep.string() + "\n");
}

struct StartFailure {
    std::string name;
    std::string program; // "{dir}" stands for the test's directory
    std::string working_dir;
    std::string expected;
};

class ChildProcessStartFailureTest : public ::testing::TestWithParam<StartFailure> {};

TEST_P(ChildProcessStartFailureTest, FailsWithTheSystemText) {
    TempDir dir;
    write_file(dir / "not-executable", "#!/bin/sh\n");
    fs::permissions(dir / "not-executable", fs::perms::owner_read | fs::perms::owner_write);
    auto replace_dir = [&](std::string text) {
        // Only the first {dir} is replaced; 5 is the length of "{dir}".
        if (const auto at = text.find("{dir}"); at != std::string::npos) {
            text.replace(at, 5, dir.path().string());
        }
        return text;
    };
    const auto child = ChildProcess::start(replace_dir(GetParam().program), {},
                                           replace_dir(GetParam().working_dir));
    ASSERT_FALSE(child);
    EXPECT_EQ(child.error(), GetParam().expected);
}

// Expected texts are the system message followed by the errno value. An empty program name is
// reported as a missing file. The last lambda names each instance after its case.
INSTANTIATE_TEST_SUITE_P(Failures, ChildProcessStartFailureTest,
                         ::testing::Values(StartFailure{"MissingPath", "{dir}/no-such-program", "",
                                                        "No such file or directory (os error 2)"},
                                           StartFailure{"NotInPath", "velmora-no-such-program", "",
                                                        "No such file or directory (os error 2)"},
                                           StartFailure{"EmptyProgram", "", "",
                                                        "No such file or directory (os error 2)"},
                                           StartFailure{"NotExecutable", "{dir}/not-executable", "",
                                                        "Permission denied (os error 13)"},
                                           StartFailure{"MissingWorkingDir", "sh", "{dir}/missing",
                                                        "No such file or directory (os error 2)"}),
                         [](const auto& info) { return info.param.name; });

TEST(ChildProcessTest, WaitingTwiceFails) {
    auto child = ChildProcess::start("sh", {"-c", "exit 0"}, {});
    ASSERT_TRUE(child) << child.error();
    // The id is positive while the child is owned and unwaited, and -1 once wait has reaped it.
    EXPECT_GT(child->id(), 0);
    EXPECT_TRUE(child->wait());
    EXPECT_EQ(child->id(), -1);
    const auto again = child->wait();
    ASSERT_FALSE(again);
    // The second wait reaches the system and fails with ECHILD, 10 on Linux.
    EXPECT_EQ(again.error(), "No child processes (os error 10)");
}

TEST(ChildProcessTest, DroppingTheOwnerWaitsForTheChildAndReapsIt) {
    TempDir dir;
    // Opening a FIFO for writing blocks until a reader opens it, so the child cannot finish before
    // the test writes to the gate.
    ASSERT_EQ(::mkfifo((dir / "gate").c_str(), 0600), 0);
    auto child = ChildProcess::start("sh", {"-c", "read line < gate; echo \"$line\" > ended.txt"},
                                     dir.path());
    ASSERT_TRUE(child) << child.error();
    const pid_t pid = child->id();

    // The ChildProcess is moved into the thread and destroyed there. The thread cannot end until
    // that destructor returns, while the main thread is free to open the gate.
    std::thread dropper([owned = std::move(*child)]() mutable { auto gone = std::move(owned); });
    {
        std::ofstream gate(dir / "gate"); // blocks until the child opens its end
        gate << "released\n";
    }
    dropper.join();

    // The owner's destructor returned only after the child had ended and was reaped.
    EXPECT_EQ(read_file(dir / "ended.txt"), "released\n");
    errno = 0;
    // A child that has ended but was not reaped would make waitpid return its pid. ECHILD shows it
    // was already reaped.
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST(ChildProcessTest, MovingTransfersOwnership) {
    auto child = ChildProcess::start("sh", {"-c", "exit 7"}, {});
    ASSERT_TRUE(child) << child.error();
    ChildProcess moved = std::move(*child);
    // The moved-from object has id -1 and its wait fails, while the new owner still gets the exit
    // code 7.
    EXPECT_EQ(child->id(), -1);
    EXPECT_FALSE(child->wait());
    EXPECT_EQ(moved.wait(), (ExitStatus{7, 0}));
}

} // namespace
} // namespace velmora::platform
