// velmora-start-probe: a stand-in for a program the installer starts (the java of
// `server ... run`), for the end-to-end tests of where it starts. Writes "started.txt" into its
// working directory, holding that directory and its command line a line each, and exits 0; 3
// when it cannot.

#include "platform/windows_text.hpp"

#include <windows.h>

#include <string>

int main() {
    std::wstring directory(32768, L'\0');
    directory.resize(
        ::GetCurrentDirectoryW(static_cast<DWORD>(directory.size()), directory.data()));
    const std::string text = velmora::platform::windows::narrow(directory) + "\n" +
                             velmora::platform::windows::narrow(::GetCommandLineW()) + "\n";
    const HANDLE file = ::CreateFileW(L"started.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return 3;
    }
    DWORD written = 0;
    const bool ok =
        ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) != 0 &&
        written == text.size();
    ::CloseHandle(file);
    return ok ? 0 : 3;
}
