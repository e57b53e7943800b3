#include "platform/windows_path.hpp"

#include <windows.h>

#include <algorithm>
#include <string_view>
#include <vector>

#include <wchar.h>

namespace velmora::platform::windows {

namespace {

// CreateDirectoryW's limit, MAX_PATH less room for an 8.3 name, is the lowest of the calls'.
constexpr std::size_t k_longest_plain_path = 247;

constexpr std::wstring_view k_prefix = L"\\\\?\\";
constexpr std::wstring_view k_unc_prefix = L"\\\\?\\UNC\\";

bool is_separator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

// Where the part of `text` that starts at `from` ends: its next separator, or the end.
std::size_t part_end(std::wstring_view text, std::size_t from) {
    return std::min(text.find_first_of(L"\\/", from), text.size());
}

bool is_drive_letter(wchar_t c) {
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
}

// `rest` (what follows the root) as "\"-joined parts, with "." dropped and ".." taking the part
// before it away, never the root. As the system's own path handling does, which the prefix turns
// off: a part before a separator loses one trailing dot, and the last part (when no separator
// ends the path) all its trailing dots and spaces, so "D:\My server " names "D:\My server".
std::wstring normalized_parts(std::wstring_view rest) {
    std::vector<std::wstring_view> parts;
    while (!rest.empty()) {
        const std::size_t end = part_end(rest, 0);
        std::wstring_view part = rest.substr(0, end);
        const bool last = end == rest.size();
        rest.remove_prefix(last ? end : end + 1);
        if (part.empty() || part == L".") {
            continue;
        }
        if (part == L"..") {
            if (!parts.empty()) {
                parts.pop_back();
            }
            continue;
        }
        if (last) {
            while (!part.empty() && (part.back() == L'.' || part.back() == L' ')) {
                part.remove_suffix(1);
            }
        } else if (part.back() == L'.' && part.find_first_not_of(L'.') != std::wstring_view::npos) {
            part.remove_suffix(1);
        }
        if (!part.empty()) {
            parts.push_back(part);
        }
    }
    std::wstring joined;
    for (const auto part : parts) {
        joined += L'\\';
        joined += part;
    }
    return joined;
}

// "C:\..." or "C:/...": a drive path.
bool is_drive_path(std::wstring_view text) {
    return text.size() >= 3 && is_drive_letter(text[0]) && text[1] == L':' && is_separator(text[2]);
}

// Whether the system reads `text` against the current directory (or its drive): neither a
// drive path nor one that starts with two separators.
bool is_relative(std::wstring_view text) {
    const bool double_separator =
        text.size() >= 2 && is_separator(text[0]) && is_separator(text[1]);
    return !is_drive_path(text) && !double_separator;
}

// GetFullPathNameW's result for `text`, or its error.
DWORD system_full_path(const std::wstring& text, std::wstring& full) {
    full.assign(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            ::GetFullPathNameW(text.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (length == 0) {
            const DWORD error = ::GetLastError();
            return error != ERROR_SUCCESS ? error : ERROR_INVALID_NAME;
        }
        if (length < full.size()) {
            full.resize(length);
            return ERROR_SUCCESS;
        }
        full.resize(length);
    }
}

// The extended-length form of a relative path whose absolute form is long; the path as it is
// when that is short, or when the system cannot tell it.
std::wstring absolute_form(const std::wstring& text) {
    std::wstring full;
    if (system_full_path(text, full) != ERROR_SUCCESS || full.size() <= k_longest_plain_path ||
        is_relative(full)) {
        return text;
    }
    return extended_length(std::filesystem::path(std::move(full)));
}

// How much of `rest` (what follows the two separators of a UNC path) its root takes: the
// server, the share and the separator after it, or all of it when it ends sooner.
std::size_t unc_root_length(std::wstring_view rest) {
    const std::size_t server_end = part_end(rest, 0);
    if (server_end == rest.size()) {
        return rest.size();
    }
    return std::min(part_end(rest, server_end + 1) + 1, rest.size());
}

// How much of `text` its root takes, with the separator after it where there is one; 0 for a
// path relative to the current directory.
std::size_t root_length(std::wstring_view text) {
    const bool double_separator =
        text.size() >= 2 && is_separator(text[0]) && is_separator(text[1]);
    if (double_separator && text.size() >= 4 && (text[2] == L'?' || text[2] == L'.') &&
        is_separator(text[3])) {
        // "\\?\" or "\\.\": a drive, a volume or a device as the first part, or a UNC path.
        const std::wstring_view rest = text.substr(4);
        const std::size_t first_end = part_end(rest, 0);
        const std::wstring_view first = rest.substr(0, first_end);
        if (first.size() == 3 && ::_wcsnicmp(first.data(), L"UNC", 3) == 0 &&
            first_end < rest.size()) {
            return 4 + first_end + 1 + unc_root_length(rest.substr(first_end + 1));
        }
        return 4 + std::min(first_end + 1, rest.size());
    }
    if (double_separator) {
        return 2 + unc_root_length(text.substr(2));
    }
    if (text.size() >= 2 && is_drive_letter(text[0]) && text[1] == L':') {
        return text.size() >= 3 && is_separator(text[2]) ? 3 : 2;
    }
    return !text.empty() && is_separator(text[0]) ? 1 : 0;
}

} // namespace

std::wstring extended_length(const std::filesystem::path& path) {
    const std::wstring& text = path.native();
    if (text.size() <= k_longest_plain_path && !is_relative(text)) {
        return text;
    }
    if (is_drive_path(text)) {
        return std::wstring(k_prefix) + text.substr(0, 2) +
               normalized_parts(std::wstring_view(text).substr(3));
    }
    // "\\server\share\...": a UNC path; "\\?\..." and "\\.\..." are left as they are.
    if (text.size() >= 3 && is_separator(text[0]) && is_separator(text[1]) && text[2] != L'?' &&
        text[2] != L'.' && !is_separator(text[2])) {
        const std::wstring_view rest = std::wstring_view(text).substr(2);
        const std::size_t server_end = part_end(rest, 0);
        const std::size_t share_end = part_end(rest, server_end + 1);
        if (server_end == rest.size() || share_end == server_end + 1) {
            return text; // no share: not a path to a file
        }
        return std::wstring(k_unc_prefix) + std::wstring(rest.substr(0, server_end)) + L'\\' +
               std::wstring(rest.substr(server_end + 1, share_end - server_end - 1)) +
               normalized_parts(rest.substr(share_end));
    }
    if (!is_relative(text)) {
        return text; // "\\?\...", "\\.\...", or no server
    }
    // Relative ("versions", "C:versions", "\versions"): the system joins it to the current
    // directory, and the limit holds for the whole, so the whole takes the prefix.
    return absolute_form(text);
}

std::error_code full_path(const std::filesystem::path& path, std::filesystem::path& full) {
    const std::wstring& text = path.native();
    if (text.empty()) {
        return std::make_error_code(std::errc::invalid_argument);
    }
    if (text.starts_with(k_prefix)) {
        full = path;
        return {};
    }
    std::wstring resolved;
    if (const DWORD error = system_full_path(text, resolved); error != ERROR_SUCCESS) {
        return {static_cast<int>(error), std::system_category()};
    }
    full = std::filesystem::path(std::move(resolved));
    return {};
}

bool is_root(const std::filesystem::path& path) {
    const std::wstring_view text = path.native();
    return root_length(text) >= text.size();
}

std::filesystem::path without_extended_prefix(std::wstring path) {
    const std::wstring_view text = path;
    if (text.starts_with(k_unc_prefix)) {
        return std::filesystem::path(L"\\\\" + std::wstring(text.substr(k_unc_prefix.size())));
    }
    if (text.starts_with(k_prefix) && text.size() >= k_prefix.size() + 2 &&
        is_drive_letter(text[k_prefix.size()]) && text[k_prefix.size() + 1] == L':') {
        return std::filesystem::path(std::wstring(text.substr(k_prefix.size())));
    }
    return std::filesystem::path(std::move(path));
}

} // namespace velmora::platform::windows
