#pragma once

// Windows tests that need a process of their own: this test program started again with one of
// its disabled tests, which does the work in the child.

#include <windows.h>

#include <optional>
#include <string>

namespace velmora::testing {

// Runs this program as a child with only the disabled test `test` ("Suite.DISABLED_Name") and
// `more` (already quoted) on its command line, and waits for it. Its exit code, or nothing
// when it could not be started.
inline std::optional<DWORD> run_disabled_test_in_child(const std::wstring& test,
                                                       const std::wstring& more = {}) {
    std::wstring program(MAX_PATH, L'\0');
    program.resize(::GetModuleFileNameW(nullptr, program.data(), MAX_PATH));
    if (program.empty()) {
        return std::nullopt;
    }
    std::wstring command =
        L"\"" + program + L"\" --gtest_also_run_disabled_tests --gtest_filter=" + test;
    if (!more.empty()) {
        command += L" " + more;
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    if (!::CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                          nullptr, &startup, &child)) {
        return std::nullopt;
    }
    ::WaitForSingleObject(child.hProcess, INFINITE);
    DWORD code = 1;
    ::GetExitCodeProcess(child.hProcess, &code);
    ::CloseHandle(child.hThread);
    ::CloseHandle(child.hProcess);
    return code;
}

} // namespace velmora::testing
