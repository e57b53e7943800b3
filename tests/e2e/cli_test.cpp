/*
 * End-to-end tests that run the installer binary as a child process and check its exit status,
 * standard output, standard error and side effects against the behaviour run_cli promises. One
 * parameterized table checks help, version and usage errors. It uses one FixtureServer per suite
 * and demands that no request is made and no file is written. A second table runs the installer
 * through /bin/sh with a stream redirected to /dev/full, to check that lost output gives status 1
 * and that usage errors keep status 2. The remaining tests cover attached values ("-d=out",
 * "--args="), default directories shown in help, and `server run` keeping the installer alive
 * until the launched java script exits. That last test uses FIFOs and LiveInstaller's pipe and
 * pidfd.
 */
#include "e2e/installer_run.hpp"
#include "support/fixture_server.hpp"
#include "support/run_process.hpp"
#include "support/temp_dir.hpp"
#include "velmora/version.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::FixtureServer;
using testing::ProcessResult;
using testing::ProcessSpec;
using testing::TempDir;

// The exact standard output of both --version and -V, so those rows compare the whole output
// rather than substrings.
const std::string k_version_line = "Velmora Installer " + std::string(k_version) + "\n";
// Expected in top-level help both on standard output (help, -h) and on standard error, where help
// goes when no subcommand is given.
const std::string k_after_help =
    "Additional arguments are available for subcommands. See their help pages for details.\n";

// One row of the command-line table; `out` is compared exactly only when `out_contains` is empty,
// so a row with both empty demands an empty standard output.
struct CommandLineCase {
    std::vector<std::string> args;
    // Checked with ASSERT, so a wrong status stops the row before any stream is compared.
    int status;
    std::string out; // exact standard output, or "" with out_contains
    std::vector<std::string> out_contains;
    std::vector<std::string> err_contains; // empty: standard error stays empty
};

// A table of runs with one server for all of them.
template <typename Case> class ServerTableTest : public ::testing::TestWithParam<Case> {
  protected:
    // Created once before the first row of each instantiated suite and shared by all rows; each
    // ServerTableTest specialization has its own static s_server, so the two tables do not share
    // one server.
    static void SetUpTestSuite() { s_server = new FixtureServer(); }
    // Runs after the last row; the pointer is reset so that a later suite of the same
    // specialization starts from nullptr.
    static void TearDownTestSuite() {
        delete s_server;
        s_server = nullptr;
    }
    static inline FixtureServer* s_server = nullptr;
};

// Every run of the table must leave the server untouched.
using CliCommandLineTest = ServerTableTest<CommandLineCase>;

// Each row starts the installer in an empty working directory and checks status, both streams,
// that no server request happened and that no file appeared.
TEST_P(CliCommandLineTest, EndsWithItsStatusAndStreamsWithoutARequest) {
    const CommandLineCase& c = GetParam();
    // A fresh directory per row, so the is_empty check at the end sees only what this run wrote
    // relative to its working directory.
    TempDir home;
    // Requests recorded by earlier rows would otherwise fail this row's requests().empty() check.
    s_server->clear_requests();
    ProcessSpec spec{VELMORA_INSTALLER_BIN, c.args, s_server->env()};
    spec.cwd = home.path();
    const ProcessResult result = testing::run_process(spec);
    ASSERT_EQ(result.exit_code, c.status) << testing::describe(result);
    if (c.out_contains.empty()) {
        EXPECT_EQ(result.out, c.out);
    }
    for (const auto& text : c.out_contains) {
        EXPECT_NE(result.out.find(text), std::string::npos) << text << "\n"
                                                            << testing::describe(result);
    }
    // No expected fragments means standard error must be exactly empty, as for the --version rows.
    if (c.err_contains.empty()) {
        EXPECT_EQ(result.err, "");
    }
    for (const auto& text : c.err_contains) {
        EXPECT_NE(result.err.find(text), std::string::npos) << text << "\n"
                                                            << testing::describe(result);
    }
    EXPECT_TRUE(s_server->requests().empty()) << "a request was made";
    // Catches any file or directory the run created, such as a default install directory below the
    // working directory.
    EXPECT_TRUE(fs::is_empty(home.path())) << "something was written";
}

// Rows show the precedence the parser keeps. With no arguments, help goes to standard error with
// status 2, while "help" and "-h" give 0 on standard output. "--help client" and "--help
// --version" show top-level help. "client --help --gen abc" ends 0 without reporting the bad
// value, but "client frobnicate --help" ends 2 on the unexpected argument. A repeated option is
// refused even under another alias. An attached empty "-p=" is an invalid value. An attached
// "-s=1" on a flag is an unexpected argument.
INSTANTIATE_TEST_SUITE_P(
    Table, CliCommandLineTest,
    ::testing::Values(
        CommandLineCase{
            {}, 2, "", {}, {"Usage: velmora-installer [OPTIONS] [SUBCOMMAND]", k_after_help}},
        CommandLineCase{{"--version"}, 0, k_version_line, {}, {}},
        CommandLineCase{{"-V"}, 0, k_version_line, {}, {}},
        CommandLineCase{
            {"-h"},
            0,
            "",
            {"Usage: velmora-installer [OPTIONS] [SUBCOMMAND]", "client, --client", k_after_help},
            {}},
        CommandLineCase{
            {"--help"}, 0, "", {"intermediary-generations, --intermediary-generations"}, {}},
        CommandLineCase{
            {"help"}, 0, "", {"Usage: velmora-installer [OPTIONS] [SUBCOMMAND]", k_after_help}, {}},
        CommandLineCase{{"help", "client"},
                        0,
                        "",
                        {"Usage: velmora-installer client [OPTIONS]",
                         "Client installation for the official launcher"},
                        {}},
        CommandLineCase{{"--server", "help", "run"},
                        0,
                        "",
                        {"Usage: velmora-installer server run [OPTIONS]", "--java <PATH>"},
                        {}},
        CommandLineCase{
            {"--mmc", "--help"}, 0, "", {"Usage: velmora-installer prism [OPTIONS]"}, {}},
        CommandLineCase{{"client", "-V", "-m", "1.20.1"}, 2, "", {}, {"-V"}},
        CommandLineCase{{"client"}, 2, "", {}, {"--minecraft-version <VERSION>"}},
        CommandLineCase{{"server", "--dir", "srv", "run"}, 2, "", {}, {"--minecraft-version"}},
        CommandLineCase{{"frobnicate"}, 2, "", {}, {"frobnicate", "Usage: velmora-installer"}},
        CommandLineCase{{"client", "-m", "1.20.1", "--gen", "two"}, 2, "", {}, {"'two'"}},
        CommandLineCase{
            {"client", "-m", "1.20.1", "--generate-profile", "yes"}, 2, "", {}, {"true, false"}},
        CommandLineCase{
            {"server", "-m", "1.20.1", "run", "--args", "-Xmx1G"}, 2, "", {}, {"--args=<ARGS>"}},
        CommandLineCase{
            {"server", "-m", "1.20.1", "--download", "false", "--download-server", "false"},
            2,
            "",
            {},
            {"error: the argument '--download-server <VALUE>' cannot be used more than once (it "
             "was given as '--download' before)\n"}},
        CommandLineCase{{"game-versions", "-s", "-s"},
                        2,
                        "",
                        {},
                        {"error: the argument '-s' cannot be used more than once\n",
                         "Usage: velmora-installer game-versions [OPTIONS]"}},
        CommandLineCase{{"client", "-m", "1.20.1", "--gen", "1", "--generation", "2"},
                        2,
                        "",
                        {},
                        {"error: the argument '--generation <GENERATION>' cannot be used more "
                         "than once (it was given as '--gen' before)\n"}},
        CommandLineCase{{"prism", "-m", "1.20.1", "--exclude-zarn", "--exclude-zarn"},
                        2,
                        "",
                        {},
                        {"error: the argument '--exclude-zarn' cannot be used more than once\n"}},
        CommandLineCase{
            {"loader-versions", "--loader-type", "forge"}, 2, "", {}, {"fabric, quilt"}},
        CommandLineCase{{"intermediary-generations", "--gen", "1"}, 2, "", {}, {"--gen"}},
        CommandLineCase{{"client", "-m", "1.20.1", "a", "b", "c"},
                        2,
                        "",
                        {},
                        {"error: The following arguments were not expected: a b c\n"}},
        CommandLineCase{{"client", "-m", "1.20.1", "-p="},
                        2,
                        "",
                        {},
                        {"error: --generate-profile: invalid value '': possible values are "
                         "true, false\n"}},
        CommandLineCase{{"client", "--help", "--gen", "abc"},
                        0,
                        "",
                        {"Usage: velmora-installer client [OPTIONS]"},
                        {}},
        CommandLineCase{{"--help", "client"},
                        0,
                        "",
                        {"Usage: velmora-installer [OPTIONS] [SUBCOMMAND]", k_after_help},
                        {}},
        CommandLineCase{{"--help", "--version"},
                        0,
                        "",
                        {"Usage: velmora-installer [OPTIONS] [SUBCOMMAND]", k_after_help},
                        {}},
        CommandLineCase{{"client", "frobnicate", "--help"},
                        2,
                        "",
                        {},
                        {"error: The following argument was not expected: frobnicate\n"}},
        CommandLineCase{
            {"loader-versions", "--gen"},
            2,
            "",
            {},
            {"error: a value is required for '--gen <GENERATION>' but none was supplied\n"}},
        CommandLineCase{{"game-versions", "-s=1"},
                        2,
                        "",
                        {},
                        {"error: The following argument was not expected: -s=1\n"}},
        CommandLineCase{{"--help=x"},
                        2,
                        "",
                        {},
                        {"error: unexpected value 'x' for '--help': it takes no value\n"}},
        CommandLineCase{{"--version=1"},
                        2,
                        "",
                        {},
                        {"error: unexpected value '1' for '--version': it takes no value\n"}}));

// A run whose output cannot be written: standard output (or error) on a full device.
struct OutputFailureCase {
    // The installer's own arguments, appended after the shell words in the test body.
    std::vector<std::string> args;
    std::string redirect; // the shell's redirection of the installer's stream
    // 1 when help or a listing could not be written; 2 for usage errors, whether or not their text
    // got out.
    int status;
    std::string err; // what the run left on standard error, when that is not the full device
};

// Lets gtest name a failing row by its arguments and redirection instead of dumping the struct's
// bytes.
void PrintTo(const OutputFailureCase& c, std::ostream* out) {
    *out << ::testing::PrintToString(c.args) << " " << c.redirect;
}

using CliOutputFailureTest = ServerTableTest<OutputFailureCase>;

// The text output_failed writes on standard error once a write to standard output has failed.
const std::string k_output_failed = "Failed writing to standard output\n";

// Each row runs the installer through a shell so that one of its streams can be redirected to
// /dev/full, where every write fails.
TEST_P(CliOutputFailureTest, TextThatCannotBeWrittenIsNoSuccess) {
    const OutputFailureCase& c = GetParam();
    TempDir home;
    // In `sh -c`, "$0" is the next word (the installer path) and "$@" the rest. With args
    // {"--help"} and redirect ">/dev/full", the shell runs `exec installer --help >/dev/full`.
    // exec replaces the shell, so the status seen is the installer's own.
    std::vector<std::string> words{"-c", "exec \"$0\" \"$@\" " + c.redirect, VELMORA_INSTALLER_BIN};
    words.insert(words.end(), c.args.begin(), c.args.end());
    ProcessSpec spec{"/bin/sh", std::move(words), s_server->env()};
    spec.cwd = home.path();
    const ProcessResult result = testing::run_process(spec);
    EXPECT_EQ(result.exit_code, c.status) << testing::describe(result);
    // A prefix comparison; with an empty c.err it always passes, which is why the next line also
    // compares emptiness.
    EXPECT_EQ(result.err.substr(0, c.err.size()), c.err) << testing::describe(result);
    // Both empty or both not: an empty expected err demands an empty standard error.
    EXPECT_EQ(result.err.empty(), c.err.empty()) << testing::describe(result);
    EXPECT_TRUE(fs::is_empty(home.path())) << "something was written";
}

// The last three rows show that usage status 2 survives lost output. With no arguments and
// standard output on /dev/full, the help still reaches standard error, so status is 2 and standard
// error starts with the usage line. With standard error itself on /dev/full, nothing is seen there
// and the status is still 2.
INSTANTIATE_TEST_SUITE_P(
    Table, CliOutputFailureTest,
    ::testing::Values(
        // Help and version output, like a listing's, is no success when it is lost.
        OutputFailureCase{{"--help"}, ">/dev/full", 1, k_output_failed},
        OutputFailureCase{{"-h"}, ">/dev/full", 1, k_output_failed},
        OutputFailureCase{{"--version"}, ">/dev/full", 1, k_output_failed},
        OutputFailureCase{{"-V"}, ">/dev/full", 1, k_output_failed},
        OutputFailureCase{{"help"}, ">/dev/full", 1, k_output_failed},
        OutputFailureCase{{"help", "client"}, ">/dev/full", 1, k_output_failed},
        OutputFailureCase{{"client", "--help"}, ">/dev/full", 1, k_output_failed},
        OutputFailureCase{{"--mmc", "-h"}, ">/dev/full", 1, k_output_failed},
        OutputFailureCase{{"server", "help", "run"}, ">/dev/full", 1, k_output_failed},
        OutputFailureCase{{"server", "run", "--help"}, ">/dev/full", 1, k_output_failed},
        OutputFailureCase{{"intermediary-generations"}, ">/dev/full", 1, k_output_failed},
        // Help on standard error for a command line without a subcommand, and usage errors,
        // keep their status, written or not.
        OutputFailureCase{{}, ">/dev/full", 2, "Usage: velmora-installer [OPTIONS] [SUBCOMMAND]"},
        OutputFailureCase{{}, "2>/dev/full", 2, ""},
        OutputFailureCase{{"frobnicate"}, "2>/dev/full", 2, ""}));

// A value attached to a short name with "=" is the text after it.
TEST(CliAttachedValueTest, AShortDirWithEqualsSignNamesTheDirectoryAfterIt) {
    // "-d=out" must name the directory "out", not "=out": the working directory must then hold
    // exactly one entry, "out".
    FixtureServer server;
    TempDir home;
    const ProcessResult result = testing::run_installer(
        server, {"prism", "-m", "1.20.1", "-d=out", "-z", "false"}, home.path());
    ASSERT_EQ(result.exit_code, 0) << testing::describe(result);
    EXPECT_EQ(testing::directory_listing(home.path()), std::vector<std::string>{"out"});
    // Paths below "out"; the installation is recognised by an mmc-pack.json file at any depth.
    const std::vector<std::string> written = testing::tree_listing(home / "out");
    EXPECT_TRUE(std::any_of(written.begin(), written.end(), [](const std::string& path) {
        return path.ends_with("/mmc-pack.json");
    })) << ::testing::PrintToString(written);
}

// An empty value attached to `--args` reaches java as one empty argument before the jar.
TEST(CliAttachedValueTest, AnEmptyArgsValueGivesJavaOneEmptyArgument) {
    // Checks that "--args=" passes one empty argument to java, unlike "--args -Xmx1G", which the
    // table shows is a usage error.
    FixtureServer server;
    TempDir temp;
    const fs::path received = temp / "received";
    // A stand-in for java: writes each argument it got in brackets, one a line.
    const fs::path java = temp / "java";
    // Each argument goes in brackets on a line of its own, so an empty argument appears as "[]"
    // and cannot vanish unseen.
    testing::write_file(java, "#!/bin/sh\n"
                              "for word in \"$@\"; do printf '[%s]\\n' \"$word\"; done > '" +
                                  received.string() + "'\n");
    // Makes the script executable so that the installer can run it as --java.
    fs::permissions(java, fs::perms::owner_all);
    const fs::path dir = temp / "srv";

    const ProcessResult result = testing::run_installer(
        server,
        {"server", "-m", "1.20.1", "-d", dir.string(), "run", "--args=", "--java", java.string()},
        temp.path());
    ASSERT_EQ(result.exit_code, 0) << testing::describe(result);
    // canonical throws when the jar does not exist, and yields the resolved absolute path that
    // java is expected to receive.
    const fs::path jar = fs::canonical(dir / "fabric-server-launch.jar");
    // The expected order is the empty argument, then "-jar", the jar path and "nogui": four lines.
    EXPECT_EQ(testing::read_file(received), "[]\n[-jar]\n[" + jar.string() + "]\n[nogui]\n");
}

// Runs `<command> --help` in `cwd`, removing the `unset` variables from the environment and adding
// `env`.
ProcessResult help_of(const std::string& command, const fs::path& cwd,
                      const std::vector<std::string>& unset,
                      std::vector<std::pair<std::string, std::string>> env) {
    ProcessSpec spec{VELMORA_INSTALLER_BIN, {command, "--help"}, std::move(env)};
    spec.cwd = cwd;
    spec.unset_env = unset;
    return testing::run_process(spec);
}

// Running in two working directories shows which defaults follow the working directory. The client
// default is APPDATA + "/.minecraft" in both. The prism default is the working directory itself,
// and the server default is the working directory + "/server". Without APPDATA the client default
// is the working directory. With an empty APPDATA it is the relative ".minecraft".
TEST(CliDefaultDirTest, HelpShowsTheDefaultsOfTheWorkingDirectoryAndAppdata) {
    TempDir first;
    TempDir second;
    // This path is only displayed in the help text and does not need to exist.
    const std::string appdata = (first / "Roaming").string();

    for (const auto& cwd : {first.path(), second.path()}) {
        const auto client = help_of("client", cwd, {}, {{"APPDATA", appdata}});
        EXPECT_NE(client.out.find("[default: " + appdata + "/.minecraft]"), std::string::npos)
            << client.out;
        const auto prism = help_of("prism", cwd, {}, {{"APPDATA", appdata}});
        EXPECT_NE(prism.out.find("[default: " + cwd.string() + "]"), std::string::npos)
            << prism.out;
        const auto server = help_of("server", cwd, {}, {{"APPDATA", appdata}});
        EXPECT_NE(server.out.find("[default: " + cwd.string() + "/server]"), std::string::npos)
            << server.out;
    }
    const auto without_appdata = help_of("client", second.path(), {"APPDATA"}, {});
    EXPECT_NE(without_appdata.out.find("[default: " + second.path().string() + "]"),
              std::string::npos)
        << without_appdata.out;
    const auto empty_appdata = help_of("client", second.path(), {}, {{"APPDATA", ""}});
    EXPECT_NE(empty_appdata.out.find("[default: .minecraft]"), std::string::npos)
        << empty_appdata.out;
}

// Waits until `fd` can be read (or, for a process fd, the process has ended), at most `timeout`.
bool readable_within(int fd, std::chrono::milliseconds timeout) {
    // poll returns how many descriptors are ready, so a result of 1 with POLLIN set means
    // readable. A timeout (0), an error (-1), or POLLHUP without POLLIN all give false. For a
    // pidfd, Linux reports POLLIN once the process has exited.
    pollfd poll_fd{fd, POLLIN, 0};
    return ::poll(&poll_fd, 1, static_cast<int>(timeout.count())) == 1 &&
           (poll_fd.revents & POLLIN) != 0;
}

// The installer started in a process group of its own, its standard output on a pipe that the
// test reads as it goes; standard input and error are /dev/null.
class LiveInstaller {
  public:
    LiveInstaller(const std::vector<std::string>& args,
                  const std::vector<std::pair<std::string, std::string>>& env) {
        testing::ExecArrays exec(
            ProcessSpec{.program = VELMORA_INSTALLER_BIN, .args = args, .env = env});
        int out[2];
        // Both ends are close-on-exec, so the exec'ed installer keeps no copy under their original
        // numbers.
        if (::pipe2(out, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe failed");
        }
        m_pid = testing::start_with_output(exec, out[1]);
        ::close(out[1]);
        m_out = out[0];
        // pidfd_open is called through syscall; it returns -1 on failure, which watchable() then
        // reports.
        m_process = static_cast<int>(::syscall(SYS_pidfd_open, m_pid, 0));
    }
    ~LiveInstaller() {
        // The negative pid signals the whole process group, so a java script the installer started
        // dies with it; waitpid then reaps the installer.
        if (m_pid > 0 && !m_reaped) {
            ::kill(-m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        ::close(m_out);
        ::close(m_process);
    }
    LiveInstaller(const LiveInstaller&) = delete;
    LiveInstaller& operator=(const LiveInstaller&) = delete;

    // Reads standard output until it ends with `text`, the output ends or the time-out passes.
    const std::string& read_until_ending(const std::string& text,
                                         std::chrono::milliseconds timeout) {
        // Polls in 200 ms slices so that the deadline is checked even while no output arrives. A
        // read of 0 (end of output) or an error stops early. m_read keeps the text of earlier
        // calls too.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!m_read.ends_with(text) && std::chrono::steady_clock::now() < deadline) {
            if (!readable_within(m_out, std::chrono::milliseconds(200))) {
                continue;
            }
            char buffer[4096];
            const ssize_t count = ::read(m_out, buffer, sizeof buffer);
            if (count <= 0) {
                break;
            }
            m_read.append(buffer, static_cast<std::size_t>(count));
        }
        return m_read;
    }

    // Whether the process ends within `timeout`.
    bool ends_within(std::chrono::milliseconds timeout) const {
        // Readable on the pidfd means the process has exited, without reaping it.
        return readable_within(m_process, timeout);
    }

    // The exit status, once it has ended (-1 when it did not exit normally).
    int reap() {
        // Blocks until the process ends; a process ended by a signal gives -1.
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_reaped = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // False when the fork or pidfd_open failed, so the test can stop before polling invalid
    // descriptors.
    bool watchable() const { return m_pid > 0 && m_process >= 0; }

  private:
    pid_t m_pid = -1;
    int m_out = -1;
    int m_process = -1;
    bool m_reaped = false;
    // All standard output read so far, across calls.
    std::string m_read;
};

// The java script signals through one FIFO that it runs and blocks on another until the test
// releases it. This proves the installer is still waiting after its report.
TEST(CliServerRunTest, TheProcessStaysUntilTheStartedServerHasExited) {
    FixtureServer server;
    TempDir temp;
    const fs::path started = temp / "started";
    const fs::path release = temp / "release";
    const fs::path finished = temp / "finished";
    // Opening a FIFO blocks until the other side opens it, so `started` tells when the script runs
    // and `release` holds it.
    ASSERT_EQ(::mkfifo(started.c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(release.c_str(), 0600), 0);
    // A stand-in for java: tells that it runs, then waits to be released.
    const fs::path java = temp / "java";
    testing::write_file(java, "#!/bin/sh\n"
                              "echo started > '" +
                                  started.string() +
                                  "'\n"
                                  "read line < '" +
                                  release.string() +
                                  "'\n"
                                  "echo finished > '" +
                                  finished.string() + "'\n");
    fs::permissions(java, fs::perms::owner_all);
    // O_NONBLOCK lets this read open succeed before any writer exists. Opening it before the
    // installer starts means the script's write finds a reader.
    const int started_fd = ::open(started.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(started_fd, 0);

    auto env = server.env();
    LiveInstaller installer(
        {"server", "-m", "1.20.1", "-d", (temp / "srv").string(), "run", "--java", java.string()},
        env);
    ASSERT_TRUE(installer.watchable());
    // The last of the four completion lines report_texts gives after an installation.
    const std::string report_end = "You can find it at https://modrinth.com/mod/vsl\n";
    const std::string& out = installer.read_until_ending(report_end, std::chrono::seconds(60));
    // started_fd becomes readable once the script has written its line.
    const bool server_started = readable_within(started_fd, std::chrono::seconds(30));
    ::close(started_fd);
    ASSERT_TRUE(out.ends_with(report_end)) << out;
    ASSERT_TRUE(server_started);

    // The report is out and the server still runs: the installer must keep waiting.
    EXPECT_FALSE(installer.ends_within(std::chrono::seconds(1)))
        << "the installer ended while the server ran";
    // Opening `release` for writing lets the script's read complete; it then writes `finished` and
    // exits with status 0.
    std::ofstream(release) << "go\n";
    ASSERT_TRUE(installer.ends_within(std::chrono::seconds(60)))
        << "the installer did not end after the server";
    // The installer passes on the server's exit code, which is 0 here.
    EXPECT_EQ(installer.reap(), 0);
    // The script reached its last line before the installer ended.
    EXPECT_TRUE(fs::exists(finished));
}

} // namespace
} // namespace velmora
