/*
 * Turns error numbers into messages of the form "text (os error N)" on Windows: C runtime errno
 * values through strerror_s, GetLastError() codes through FormatMessageW, and a std::error_code by
 * its category. It also maps the common GetLastError() codes to the errno values the rest of the
 * program checks for.
 */
#include "platform/os_error.hpp"

#include "platform/windows_text.hpp"

#include <fmt/format.h>

#include <windows.h>

#include <cerrno>
#include <string.h>
#include <string_view>

namespace velmora::platform {

std::string os_error_message(int errnum) {
    char buffer[256] = {};
    // strerror_s returns nonzero when it cannot fill the buffer; the message then keeps the same
    // form with a generic text.
    if (::strerror_s(buffer, sizeof buffer, errnum) != 0) {
        return fmt::format("Unknown error (os error {})", errnum);
    }
    return fmt::format("{} (os error {})", buffer, errnum);
}

std::string os_error_message(const std::error_code& error) {
    if (error.category() == std::generic_category()) {
        return os_error_message(error.value());
    }
    if (error.category() == std::system_category()) {
        // On Windows the system category holds GetLastError() codes, so they take the system's
        // text rather than the C runtime's.
        return windows_error_message(static_cast<std::uint32_t>(error.value()));
    }
    return error.message();
}

std::string windows_error_message(std::uint32_t code) {
    wchar_t* buffer = nullptr;
    // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the system allocate the text and store its address
    // through the pointer argument, hence &buffer cast to wchar_t*; it is released with LocalFree.
    // On failure the length is 0 and buffer stays null.
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring_view text(buffer, buffer != nullptr ? length : 0);
    // The system's texts end in a line break.
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) {
        text.remove_suffix(1);
    }
    // The view points into the system's buffer, so it is narrowed before the buffer is freed.
    std::string message = text.empty() ? "Unknown error" : windows::narrow(text);
    if (buffer != nullptr) {
        ::LocalFree(buffer);
    }
    return fmt::format("{} (os error {})", message, code);
}

int errno_from_windows_error(std::uint32_t code) {
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
        return ENOENT;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_NETWORK_ACCESS_DENIED:
    case ERROR_CANNOT_MAKE:
    case ERROR_WRITE_PROTECT:
        return EACCES;
    case ERROR_TOO_MANY_OPEN_FILES:
        return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_DIR_NOT_EMPTY:
        return ENOTEMPTY;
    default:
        return EINVAL;
    }
}

} // namespace velmora::platform
