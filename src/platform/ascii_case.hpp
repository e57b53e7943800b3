#pragma once

#include <algorithm>
#include <string_view>

namespace velmora::platform {

// The lower-case form of an ASCII letter; every other byte unchanged.
constexpr char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The value of an ASCII hex digit in either case, or -1 for any other byte.
constexpr int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    const char lower = ascii_lower(c);
    return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
}

// ASCII letters compared without regard to case, as URL schemes, header names, hex digits and
// loader words are; other bytes must be equal.
constexpr bool equal_ignoring_case(char a, char b) {
    return ascii_lower(a) == ascii_lower(b);
}

// Whether `left` and `right` are the same text but for the case of ASCII letters.
constexpr bool equal_ignoring_case(std::string_view left, std::string_view right) {
    return std::equal(left.begin(), left.end(), right.begin(), right.end(),
                      [](char a, char b) { return equal_ignoring_case(a, b); });
}

// Whether `text` begins with `prefix` but for the case of ASCII letters.
constexpr bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           equal_ignoring_case(text.substr(0, prefix.size()), prefix);
}

} // namespace velmora::platform
