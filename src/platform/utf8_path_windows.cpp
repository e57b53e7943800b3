#include "platform/utf8.hpp"

#include <windows.h>

#include <climits>
#include <string>
#include <string_view>

namespace velmora::platform {

namespace {

bool is_high_surrogate(wchar_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool is_low_surrogate(wchar_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Whether the unit at `at` is a surrogate without its partner.
bool is_unpaired_surrogate(std::wstring_view text, std::size_t at) {
    if (is_high_surrogate(text[at])) {
        return at + 1 == text.size() || !is_low_surrogate(text[at + 1]);
    }
    return is_low_surrogate(text[at]) && (at == 0 || !is_high_surrogate(text[at - 1]));
}

} // namespace

std::filesystem::path utf8_path(std::string_view text) {
    if (text.empty()) {
        return {};
    }
    if (text.size() > static_cast<std::size_t>(INT_MAX)) {
        return {};
    }
    const int length = static_cast<int>(text.size());
    // Without MB_ERR_INVALID_CHARS a malformed sequence becomes U+FFFD instead of failing.
    const int needed = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
    if (needed <= 0) {
        return {};
    }
    std::wstring wide(static_cast<std::size_t>(needed), L'\0');
    const int written = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), length, wide.data(), needed);
    wide.resize(written > 0 ? static_cast<std::size_t>(written) : 0);
    return std::filesystem::path(std::move(wide));
}

std::string path_text(const std::filesystem::path& path) {
    std::wstring wide = path.native();
    if (wide.empty() || wide.size() > static_cast<std::size_t>(INT_MAX)) {
        return {};
    }
    // Replaced here rather than left to the conversion, whose handling of them has changed
    // between Windows versions. A pair stays a pair: only lone halves are replaced.
    const std::wstring original = wide;
    for (std::size_t i = 0; i < original.size(); ++i) {
        if (is_unpaired_surrogate(original, i)) {
            wide[i] = static_cast<wchar_t>(0xFFFD);
        }
    }
    const int length = static_cast<int>(wide.size());
    const int needed =
        ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
    if (needed <= 0) {
        return {};
    }
    std::string text(static_cast<std::size_t>(needed), '\0');
    const int written = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, text.data(), needed,
                                              nullptr, nullptr);
    text.resize(written > 0 ? static_cast<std::size_t>(written) : 0);
    return text;
}

bool is_unicode_path(const std::filesystem::path& path) {
    const std::wstring_view text = path.native();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (is_unpaired_surrogate(text, i)) {
            return false;
        }
    }
    return true;
}

std::string path_argument(const std::filesystem::path& path) {
    return path_text(path);
}

} // namespace velmora::platform
