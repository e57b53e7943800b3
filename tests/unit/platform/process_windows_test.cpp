/*
 * Tests ChildProcess on Windows by having the test program start itself again with a filter that
 * selects only the disabled helper test. The helper writes its working directory and the arguments
 * CommandLineToArgvW splits from its command line into a file named by an inherited environment
 * variable. Comparing that file with expected_echo checks command-line quoting and the working
 * directory, including non-ASCII and extended-length paths. Other tests use cmd /c exit to check
 * exit codes, program lookup with or without the extension, start failures, a second wait and
 * moves. One test holds the helper at a named event to show that destroying the owner waits for
 * the child.
 */
#include "platform/process.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <shellapi.h>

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

// The child side: this test program started again with only the helper below selected. It
// writes its working directory and the arguments its command line splits into (as
// CommandLineToArgvW splits them), one per line, to the file named in the environment, after
// waiting for the named event there, when one is named.
constexpr const wchar_t* k_output_variable = L"VELMORA_ECHO_OUTPUT";
// When this variable names an event, the helper waits for that event before writing anything.
constexpr const wchar_t* k_gate_variable = L"VELMORA_ECHO_GATE";

std::wstring environment_value(const wchar_t* name) {
    // 32768 wide characters covers the largest value an environment variable can hold.
    std::wstring value(32768, L'\0');
    const DWORD length = ::GetEnvironmentVariableW(name, value.data(), 32768);
    // GetEnvironmentVariableW returns 0 for an absent variable and the needed size when the buffer
    // is too small. Both cases become an empty string here.
    value.resize(length < 32768 ? length : 0);
    return value;
}

std::string utf8(std::wstring_view text) {
    // The first call, with no output buffer, returns the number of bytes needed, and the second
    // call fills them. An empty input gives size 0 and an empty result.
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(),
                          size, nullptr, nullptr);
    return result;
}

// The DISABLED_ prefix keeps gtest from running this helper unless --gtest_also_run_disabled_tests
// is passed, which start_helper does.
TEST(ChildProcessHelper, DISABLED_EchoArguments) {
    const std::wstring output = environment_value(k_output_variable);
    if (output.empty()) {
        // A full run with disabled tests turned on, but without the output variable, skips instead
        // of failing.
        GTEST_SKIP() << "only run as a child";
    }
    if (const std::wstring gate = environment_value(k_gate_variable); !gate.empty()) {
        // SYNCHRONIZE access is all WaitForSingleObject needs.
        HANDLE event = ::OpenEventW(SYNCHRONIZE, FALSE, gate.c_str());
        ASSERT_NE(event, nullptr);
        ::WaitForSingleObject(event, INFINITE);
        ::CloseHandle(event);
    }
    // The first line of the output is always the working directory, in UTF-8.
    std::string text = utf8(fs::current_path().native()) + "\n";
    int count = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    ASSERT_NE(argv, nullptr);
    // Starting at 1 skips argv[0], the program path. The two gtest flags follow it, which
    // expected_echo accounts for.
    for (int i = 1; i < count; ++i) {
        text.append("[").append(utf8(argv[i])).append("]\n");
    }
    ::LocalFree(argv);
    // Binary mode keeps "\n" from becoming CRLF, so the file matches the expected text byte for
    // byte.
    std::ofstream(fs::path(output), std::ios::binary) << text;
}

// Sets an environment variable for the life of the object; children inherit it.
class ScopedVariable {
  public:
    ScopedVariable(const wchar_t* name, const std::wstring& value) : m_name(name) {
        ::SetEnvironmentVariableW(name, value.c_str());
    }
    // Passing nullptr deletes the variable, so any value it had before the object was made is not
    // restored.
    ~ScopedVariable() { ::SetEnvironmentVariableW(m_name, nullptr); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

  private:
    const wchar_t* m_name;
};

fs::path this_program() {
    std::wstring path(32768, L'\0');
    // With a null module, GetModuleFileNameW returns the path of the running executable. The
    // string is cut to the length it reports.
    path.resize(::GetModuleFileNameW(nullptr, path.data(), 32768));
    return path;
}

// These flags make the restarted program run only the helper.
const std::vector<std::string> k_helper_flags{"--gtest_also_run_disabled_tests",
                                              "--gtest_filter=ChildProcessHelper.*"};

// Starts the helper with `args` after its own flags.
Result<ChildProcess> start_helper(const std::vector<std::string>& args, const fs::path& cwd) {
    std::vector<std::string> all = k_helper_flags;
    all.insert(all.end(), args.begin(), args.end());
    return ChildProcess::start(this_program(), all, cwd);
}

std::string expected_echo(const fs::path& cwd, const std::vector<std::string>& args) {
    std::string text = utf8(cwd.native()) + "\n";
    for (const auto& arg : k_helper_flags) {
        text.append("[").append(arg).append("]\n");
    }
    for (const auto& arg : args) {
        text.append("[").append(arg).append("]\n");
    }
    return text;
}

TEST(ChildProcessWindowsTest, ArgumentsArriveExactlyAndTheWorkingDirectoryIsUsed) {
    TempDir dir;
    // A non-ASCII directory name checks that the working directory reaches the system as wide
    // text, without going through a narrow code page.
    const fs::path work = dir / fs::path(u8"d\u00e9p\u00f4t");
    fs::create_directories(work);
    const ScopedVariable output(k_output_variable, (dir / "echo.txt").native());
    // Under the CommandLineToArgvW rules, backslashes are literal unless they precede a quote. For
    // example, `trailing\` must be written as "trailing\\" once quoted, or its last backslash
    // would escape the closing quote. Empty, space-only and tab-holding arguments must be quoted
    // to survive at all.
    const std::vector<std::string> args{"plain",
                                        "",
                                        "two words",
                                        " ",
                                        "tab\there",
                                        "quote\"inside",
                                        "\"",
                                        "\"\"",
                                        "back\\slash",
                                        "trailing\\",
                                        "trailing two\\\\",
                                        "\\\"",
                                        "a\\\\\"b c",
                                        "-Done=1",
                                        "caf\xc3\xa9 \xe2\x82\xac"};
    auto child = start_helper(args, work);
    ASSERT_TRUE(child) << child.error();
    EXPECT_GT(child->id(), 0);
    EXPECT_EQ(child->wait(), (ExitStatus{0, 0}));
    EXPECT_EQ(child->id(), -1);
    EXPECT_EQ(read_file(dir / "echo.txt"), expected_echo(work, args));
}

// The program and the working directory in the extended-length form are used as given, not read
// against the current drive.
TEST(ChildProcessWindowsTest, ExtendedLengthNamesAreUsedAsGiven) {
    TempDir dir;
    const fs::path work = dir / "work";
    fs::create_directories(work);
    const ScopedVariable output(k_output_variable, (dir / "echo.txt").native());
    // The string L"\\\\?\\" is the four characters \\?\, the extended-length prefix, under which
    // Windows applies no path normalisation.
    const fs::path program = L"\\\\?\\" + this_program().native();
    auto child = ChildProcess::start(program, k_helper_flags, L"\\\\?\\" + work.native());
    ASSERT_TRUE(child) << child.error();
    EXPECT_EQ(child->wait(), (ExitStatus{0, 0}));
    const std::string echo = read_file(dir / "echo.txt");
    EXPECT_EQ(echo.substr(0, echo.find('\n')), utf8(work.native()));
}

struct ExitCase {
    std::string code;
    int expected;
};

class ChildProcessWindowsExitTest : public ::testing::TestWithParam<ExitCase> {};

TEST_P(ChildProcessWindowsExitTest, WaitPassesTheExitCodeOn) {
    // The helper is cmd /c exit. The case 1000 checks that exit codes are not cut to a byte, since
    // a Windows exit code is 32 bits wide.
    auto child = ChildProcess::start("cmd", {"/c", "exit " + GetParam().code}, {});
    ASSERT_TRUE(child) << child.error();
    EXPECT_EQ(child->wait(), (ExitStatus{GetParam().expected, 0}));
}

INSTANTIATE_TEST_SUITE_P(Codes, ChildProcessWindowsExitTest,
                         ::testing::Values(ExitCase{"0", 0}, ExitCase{"7", 7}, ExitCase{"255", 255},
                                           ExitCase{"1000", 1000}));

fs::path system_directory() {
    std::wstring path(MAX_PATH, L'\0');
    // The returned length excludes the terminating NUL, so the string holds just the directory.
    path.resize(::GetSystemDirectoryW(path.data(), MAX_PATH));
    return path;
}

class ChildProcessWindowsProgramTest : public ::testing::TestWithParam<std::string> {};

TEST_P(ChildProcessWindowsProgramTest, TheProgramIsFoundWithOrWithoutItsExtension) {
    const std::string& name = GetParam();
    // A "system/" entry becomes an absolute path under the system directory, with 7 being the
    // length of "system/". Bare names must be found by search.
    const fs::path program =
        name.starts_with("system/") ? system_directory() / name.substr(7) : fs::path(name);
    auto child = ChildProcess::start(program, {"/c", "exit 4"}, {});
    ASSERT_TRUE(child) << child.error();
    EXPECT_EQ(child->wait(), (ExitStatus{4, 0}));
}

// Both the bare names and the absolute path without ".exe" need the extension supplied to find
// cmd.exe.
INSTANTIATE_TEST_SUITE_P(Programs, ChildProcessWindowsProgramTest,
                         ::testing::Values("cmd", "cmd.exe", "system/cmd", "system/cmd.exe"));

struct StartFailure {
    std::string name;
    std::string program; // "{dir}" stands for the test's directory
    std::string working_dir;
};

class ChildProcessWindowsStartFailureTest : public ::testing::TestWithParam<StartFailure> {};

TEST_P(ChildProcessWindowsStartFailureTest, FailsWithTheSystemTextAndNumber) {
    TempDir dir;
    auto replace_dir = [&](const std::string& text) {
        // "{dir}/" is 6 characters; the rest is joined under the test's directory.
        return text.starts_with("{dir}/") ? dir / text.substr(6) : fs::path(text);
    };
    const auto child = ChildProcess::start(replace_dir(GetParam().program), {},
                                           replace_dir(GetParam().working_dir));
    ASSERT_FALSE(child);
    // Only the form of the error is checked here: a system text, then " (os error N)" at the end.
    // The text itself is not compared.
    EXPECT_TRUE(child.error().ends_with(")")) << child.error();
    EXPECT_NE(child.error().find(" (os error "), std::string::npos) << child.error();
    EXPECT_GT(child.error().find(" (os error "), 0U) << "the system's text comes first";
}

INSTANTIATE_TEST_SUITE_P(
    Failures, ChildProcessWindowsStartFailureTest,
    ::testing::Values(StartFailure{"MissingPath", "{dir}/no-such-program.exe", ""},
                      StartFailure{"NotInPath", "velmora-no-such-program", ""},
                      StartFailure{"EmptyProgram", "", ""},
                      StartFailure{"MissingWorkingDir", "cmd", "{dir}/missing"}),
    [](const auto& info) { return info.param.name; });

TEST(ChildProcessWindowsTest, WaitingTwiceFails) {
    auto child = ChildProcess::start("cmd", {"/c", "exit 0"}, {});
    ASSERT_TRUE(child) << child.error();
    EXPECT_TRUE(child->wait());
    const auto again = child->wait();
    ASSERT_FALSE(again);
    // A second wait fails with ERROR_INVALID_HANDLE, which is 6.
    EXPECT_TRUE(again.error().ends_with("(os error 6)")) << again.error();
}

TEST(ChildProcessWindowsTest, MovingTransfersOwnership) {
    auto child = ChildProcess::start("cmd", {"/c", "exit 7"}, {});
    ASSERT_TRUE(child) << child.error();
    ChildProcess moved = std::move(*child);
    EXPECT_EQ(child->id(), -1);
    EXPECT_FALSE(child->wait());
    EXPECT_EQ(moved.wait(), (ExitStatus{7, 0}));
}

TEST(ChildProcessWindowsTest, DroppingTheOwnerWaitsForTheChild) {
    TempDir dir;
    const std::wstring gate_name =
        L"velmora-process-test-gate-" + std::to_wstring(::GetCurrentProcessId());
    // The event is manual-reset and starts unsignalled, so the helper blocks until SetEvent.
    HANDLE gate = ::CreateEventW(nullptr, TRUE, FALSE, gate_name.c_str());
    ASSERT_NE(gate, nullptr);
    const ScopedVariable output(k_output_variable, (dir / "echo.txt").native());
    const ScopedVariable gate_variable(k_gate_variable, gate_name);
    auto child = start_helper({"gated"}, dir.path());
    ASSERT_TRUE(child) << child.error();
    const auto id = static_cast<DWORD>(child->id());
    // The test's own handle keeps the process object open after the ChildProcess closes its
    // handle, so the test can still check its state later.
    HANDLE watched = ::OpenProcess(SYNCHRONIZE, FALSE, id);
    ASSERT_NE(watched, nullptr);

    // The destructor runs in the thread. SetEvent then releases the helper so it can write its
    // file and exit.
    std::thread dropper([owned = std::move(*child)]() mutable { auto gone = std::move(owned); });
    ::SetEvent(gate);
    dropper.join();

    // The owner's destructor returned only after the child had ended.
    EXPECT_EQ(::WaitForSingleObject(watched, 0), WAIT_OBJECT_0);
    // The file proves the helper got past the gate and saw its extra argument before the
    // destructor returned.
    EXPECT_EQ(read_file(dir / "echo.txt"), expected_echo(dir.path(), {"gated"}));
    ::CloseHandle(watched);
    ::CloseHandle(gate);
}

} // namespace
} // namespace velmora::platform
