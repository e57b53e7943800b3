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

// Switches escape sequences on for a console; a pipe or a file has no mode and is left alone.
void enable_escape_sequences(DWORD which) {
    const HANDLE handle = ::GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        return;
    }
    DWORD mode = 0;
    if (::GetConsoleMode(handle, &mode) != 0) {
        ::SetConsoleMode(handle,
                         mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    }
}

} // namespace

void prepare_console() {
    ::SetConsoleOutputCP(CP_UTF8);
    enable_escape_sequences(STD_OUTPUT_HANDLE);
    enable_escape_sequences(STD_ERROR_HANDLE);
    std::fflush(stdout);
    std::fflush(stderr);
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);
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
