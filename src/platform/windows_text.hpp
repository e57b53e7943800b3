#pragma once

// Text conversions for the Windows implementations only: the program's text is UTF-8, the
// system's UTF-16.

#include <windows.h>

#include <climits>
#include <string>
#include <string_view>

namespace velmora::platform::windows {

// UTF-16 of the UTF-8 `text`; a byte that starts no valid sequence becomes U+FFFD (the
// conversion without MB_ERR_INVALID_CHARS).
inline std::wstring widen(std::string_view text) {
    if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX)) {
        return {};
    }
    const int length = static_cast<int>(text.size());
    const int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
    std::wstring result(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
    if (size > 0) {
        const int written =
            ::MultiByteToWideChar(CP_UTF8, 0, text.data(), length, result.data(), size);
        result.resize(written > 0 ? static_cast<std::size_t>(written) : 0);
    }
    return result;
}

inline bool is_high_surrogate(wchar_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

inline bool is_low_surrogate(wchar_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Whether the unit at `at` is a surrogate without its partner.
inline bool is_unpaired_surrogate(std::wstring_view text, std::size_t at) {
    if (is_high_surrogate(text[at])) {
        return at + 1 == text.size() || !is_low_surrogate(text[at + 1]);
    }
    return is_low_surrogate(text[at]) && (at == 0 || !is_high_surrogate(text[at - 1]));
}

// Whether `text` holds a surrogate without its partner, which no UTF-8 text can stand for.
inline bool has_unpaired_surrogate(std::wstring_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (is_unpaired_surrogate(text, i)) {
            return true;
        }
    }
    return false;
}

// UTF-8 of the UTF-16 `text`; a lone surrogate becomes U+FFFD. Replaced here rather than left to
// the conversion, whose handling of them has changed between Windows versions; a pair stays a
// pair.
inline std::string narrow(std::wstring_view text) {
    if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX)) {
        return {};
    }
    std::wstring whole(text);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (is_unpaired_surrogate(text, i)) {
            whole[i] = static_cast<wchar_t>(0xFFFD);
        }
    }
    const int length = static_cast<int>(whole.size());
    const int size =
        ::WideCharToMultiByte(CP_UTF8, 0, whole.data(), length, nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0) {
        const int written = ::WideCharToMultiByte(CP_UTF8, 0, whole.data(), length, result.data(),
                                                  size, nullptr, nullptr);
        result.resize(written > 0 ? static_cast<std::size_t>(written) : 0);
    }
    return result;
}

// As narrow(), but a lone surrogate is written in the three-byte form UTF-8 forbids (ED A0 80 to
// ED BF BF), so that a check for valid UTF-8 refuses the text rather than taking it for another.
inline std::string narrow_marking_lone_surrogates(std::wstring_view text) {
    std::string result;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!is_unpaired_surrogate(text, i)) {
            continue;
        }
        result += narrow(text.substr(start, i - start));
        const auto unit = static_cast<unsigned>(text[i]);
        result += static_cast<char>(0xE0 | (unit >> 12));
        result += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
        result += static_cast<char>(0x80 | (unit & 0x3F));
        start = i + 1;
    }
    return result + narrow(text.substr(start));
}

// Appends `arg` so that CommandLineToArgvW (and the C runtime's own parser) gives it back
// exactly: quoted when empty or holding blanks or quotes, backslashes doubled only where they
// stand before a quote.
inline void append_quoted(std::wstring& line, std::wstring_view arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
        line += arg;
        return;
    }
    line += L'"';
    std::size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            line.append(backslashes * 2 + 1, L'\\');
        } else {
            line.append(backslashes, L'\\');
        }
        backslashes = 0;
        line += c;
    }
    // The closing quote follows: the backslashes before it stand for themselves.
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

// An owned kernel handle, closed when dropped.
class UniqueHandle {
  public:
    UniqueHandle() = default;
    explicit UniqueHandle(HANDLE handle) : m_handle(handle) {}
    ~UniqueHandle() { reset(); }
    UniqueHandle(UniqueHandle&& other) noexcept : m_handle(other.release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) {
            reset();
            m_handle = other.release();
        }
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;

    HANDLE get() const { return m_handle; }
    explicit operator bool() const {
        return m_handle != nullptr && m_handle != INVALID_HANDLE_VALUE;
    }
    HANDLE release() {
        HANDLE handle = m_handle;
        m_handle = nullptr;
        return handle;
    }
    void reset() {
        if (*this) {
            ::CloseHandle(m_handle);
        }
        m_handle = nullptr;
    }

  private:
    HANDLE m_handle = nullptr;
};

} // namespace velmora::platform::windows
