#include "platform/console.hpp"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>

namespace velmora::platform {

namespace {

// The system handle behind `fd`, nothing when it has none.
HANDLE handle_of(int fd) {
    if (fd < 0) {
        return nullptr;
    }
    const intptr_t handle = ::_get_osfhandle(fd);
    if (handle == -1 || handle == -2) {
        return nullptr;
    }
    return reinterpret_cast<HANDLE>(handle);
}

// The console's state as prepare_console() found it, restored by the main thread or the
// console-event thread, whichever ends the process: plain values under a slim lock, so that
// the restore allocates nothing.
struct SavedConsole {
    HANDLE output = nullptr; // standard output when it is a console, its mode below
    DWORD output_mode = 0;
    HANDLE error = nullptr; // likewise standard error
    DWORD error_mode = 0;
    UINT code_page = 0; // 0: not changed
};

SRWLOCK g_console_lock = SRWLOCK_INIT;
SavedConsole g_saved;    // guarded by g_console_lock; emptied once restored
bool g_prepared = false; // likewise: the state is saved the first time only

// The standard handle `which` and its mode when it is a console; a pipe or a file has no mode.
HANDLE console_of(DWORD which, DWORD& mode) {
    const HANDLE handle = ::GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
        ::GetConsoleMode(handle, &mode) == 0) {
        return nullptr;
    }
    return handle;
}

// Switches escape sequences on for a console; false when it refuses them (an older Windows).
bool enable_escape_sequences(HANDLE console, DWORD mode) {
    return ::SetConsoleMode(console, mode | ENABLE_PROCESSED_OUTPUT |
                                         ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

} // namespace

void prepare_console() {
    ::AcquireSRWLockExclusive(&g_console_lock);
    if (!g_prepared) {
        // Both modes are read before either changes: the two are often one screen buffer.
        SavedConsole saved;
        saved.output = console_of(STD_OUTPUT_HANDLE, saved.output_mode);
        saved.error = console_of(STD_ERROR_HANDLE, saved.error_mode);
        if (saved.output != nullptr || saved.error != nullptr) {
            saved.code_page = ::GetConsoleOutputCP();
            ::SetConsoleOutputCP(CP_UTF8);
        }
        if (saved.output != nullptr && !enable_escape_sequences(saved.output, saved.output_mode)) {
            saved.output = nullptr;
        }
        if (saved.error != nullptr && !enable_escape_sequences(saved.error, saved.error_mode)) {
            saved.error = nullptr;
        }
        g_saved = saved;
        g_prepared = true;
    }
    ::ReleaseSRWLockExclusive(&g_console_lock);
    std::fflush(stdout);
    std::fflush(stderr);
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);
}

void restore_console() {
    ::AcquireSRWLockExclusive(&g_console_lock);
    if (g_saved.output != nullptr) {
        ::SetConsoleMode(g_saved.output, g_saved.output_mode);
    }
    if (g_saved.error != nullptr) {
        ::SetConsoleMode(g_saved.error, g_saved.error_mode);
    }
    if (g_saved.code_page != 0) {
        ::SetConsoleOutputCP(g_saved.code_page);
    }
    g_saved = SavedConsole{};
    ::ReleaseSRWLockExclusive(&g_console_lock);
}

bool is_terminal(int fd) {
    const HANDLE handle = handle_of(fd);
    DWORD mode = 0;
    return handle != nullptr && ::GetConsoleMode(handle, &mode) != 0 &&
           (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

std::optional<std::size_t> terminal_columns(int fd) {
    const HANDLE handle = handle_of(fd);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (handle == nullptr || ::GetConsoleScreenBufferInfo(handle, &info) == 0) {
        return std::nullopt;
    }
    const int width = info.srWindow.Right - info.srWindow.Left + 1;
    if (width <= 0) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(width);
}

void write_all(int fd, std::string_view bytes) {
    const HANDLE handle = handle_of(fd);
    if (handle == nullptr) {
        return;
    }
    while (!bytes.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1U << 30));
        DWORD written = 0;
        if (::WriteFile(handle, bytes.data(), chunk, &written, nullptr) == 0 || written == 0) {
            return;
        }
        bytes.remove_prefix(written);
    }
}

} // namespace velmora::platform
