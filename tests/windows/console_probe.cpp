// velmora-console-probe: runs a command in this console and reports the console's output state
// before and after it, for the end-to-end test that checks the installer leaves the console as
// it found it.
//
//   velmora-console-probe [--ctrl-c-on FILE] REPORT PROGRAM [ARGUMENT...]
//
// Puts the console in a known state (code page 437; stdout and stderr in processed output with
// wrapping, no escape sequences), starts PROGRAM with the ARGUMENTs in the same console, waits
// for it and writes to REPORT, one "name=value" a line: the code page and both modes before and
// after, and the program's exit code. With --ctrl-c-on, the console gets a Ctrl-C once FILE
// exists (the test's sign that the program is mid-run). A report is written rather than printed
// since Wine re-renders console output. Exits 0 once the report is written, 3 when the probe
// itself fails.

#include "platform/windows_text.hpp"

#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <string>
#include <string_view>

namespace {

struct ConsoleState {
    UINT code_page = 0;
    DWORD output_mode = 0;
    DWORD error_mode = 0;
};

constexpr DWORD k_known_mode = ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT;
constexpr UINT k_known_code_page = 437;

DWORD mode_of(DWORD which) {
    DWORD mode = 0;
    if (::GetConsoleMode(::GetStdHandle(which), &mode) == 0) {
        return 0xFFFFFFFF; // no console there
    }
    return mode;
}

ConsoleState read_state() {
    return {::GetConsoleOutputCP(), mode_of(STD_OUTPUT_HANDLE), mode_of(STD_ERROR_HANDLE)};
}

bool set_known_state() {
    return ::SetConsoleOutputCP(k_known_code_page) != 0 &&
           ::SetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), k_known_mode) != 0 &&
           ::SetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), k_known_mode) != 0;
}

// The probe lives on through the Ctrl-C it sends, to write its report.
BOOL WINAPI outlive_ctrl_c(DWORD event) {
    return event == CTRL_C_EVENT ? TRUE : FALSE;
}

struct CtrlC {
    const wchar_t* when_file = nullptr;
    bool sent = false;
    DWORD error = 0;
};

// Waits for the child's end, sending the Ctrl-C on the way when one is asked for.
void wait_for(const PROCESS_INFORMATION& child, CtrlC& ctrl_c) {
    if (ctrl_c.when_file != nullptr) {
        // The short wait on the child is the poll of the file, ending early when it exits.
        while (::WaitForSingleObject(child.hProcess, 20) == WAIT_TIMEOUT) {
            if (::GetFileAttributesW(ctrl_c.when_file) != INVALID_FILE_ATTRIBUTES) {
                // To this process's group, which the child is in.
                ctrl_c.sent = ::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) != 0;
                ctrl_c.error = ctrl_c.sent ? 0 : ::GetLastError();
                break;
            }
        }
    }
    ::WaitForSingleObject(child.hProcess, INFINITE);
}

bool write_report(const wchar_t* path, const std::string& text) {
    const HANDLE file = ::CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD written = 0;
    const bool ok =
        ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) != 0 &&
        written == text.size();
    ::CloseHandle(file);
    return ok;
}

std::string line(const std::string& name, unsigned long value) {
    return name + "=" + std::to_string(value) + "\n";
}

std::string describe(const std::string& when, const ConsoleState& state) {
    return line(when + "_code_page", state.code_page) +
           line(when + "_output_mode", state.output_mode) +
           line(when + "_error_mode", state.error_mode);
}

int fail(const char* what) {
    std::fprintf(stderr, "velmora-console-probe: %s (error %lu)\n", what, ::GetLastError());
    return 3;
}

} // namespace

int main() {
    int count = 0;
    wchar_t** args = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (args == nullptr) {
        return fail("cannot read the command line");
    }
    int next = 1;
    CtrlC ctrl_c;
    if (count > next + 1 && std::wstring_view(args[next]) == L"--ctrl-c-on") {
        ctrl_c.when_file = args[next + 1];
        next += 2;
    }
    if (count < next + 2) {
        return fail("usage: velmora-console-probe [--ctrl-c-on FILE] REPORT PROGRAM [ARGUMENT...]");
    }
    const wchar_t* report = args[next];
    std::wstring command;
    for (int i = next + 1; i < count; ++i) {
        if (!command.empty()) {
            command += L' ';
        }
        velmora::platform::windows::append_quoted(command, args[i]);
    }

    ::SetConsoleCtrlHandler(outlive_ctrl_c, TRUE);
    if (!set_known_state()) {
        return fail("cannot set the console's state (is there a console?)");
    }
    const ConsoleState before = read_state();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    if (::CreateProcessW(args[next + 1], command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                         nullptr, &startup, &child) == 0) {
        return fail("cannot start the program");
    }
    wait_for(child, ctrl_c);
    DWORD exit_code = 0;
    ::GetExitCodeProcess(child.hProcess, &exit_code);
    const ConsoleState after = read_state();
    ::CloseHandle(child.hThread);
    ::CloseHandle(child.hProcess);

    std::string text =
        describe("before", before) + describe("after", after) + line("exit_code", exit_code);
    if (ctrl_c.when_file != nullptr) {
        text += line("ctrl_c_sent", ctrl_c.sent ? 1 : 0) + line("ctrl_c_error", ctrl_c.error);
    }
    if (!write_report(report, text)) {
        return fail("cannot write the report");
    }
    return 0;
}
