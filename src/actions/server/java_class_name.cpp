/*
 * Checks whether a string is a dotted Java class name in one pass, character by character. ASCII
 * characters are judged directly; other characters are decoded with scalar_at and refused only
 * when malformed, a C1 control or a Unicode space. The flag at_identifier_start carries across
 * characters to catch empty identifiers and leading digits.
 */
#include "actions/server/java_class_name.hpp"

#include "platform/utf8.hpp"

#include <algorithm>
#include <array>
#include <cstddef>

namespace velmora::actions::server {

namespace {

bool is_ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

// The scalar value of the well-formed sequence of `length` bytes at `text[index]`.
char32_t scalar_at(std::string_view text, std::size_t index, std::size_t length) {
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[index + at]); };
    // Index by sequence length keeps the lead byte's payload bits (index 0 unused); each
    // continuation byte adds six bits. Example: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
    static constexpr std::array<unsigned char, 5> k_lead_mask{0, 0x7F, 0x1F, 0x0F, 0x07};
    char32_t value = byte(0) & k_lead_mask[length];
    for (std::size_t at = 1; at < length; ++at) {
        value = (value << 6) | (byte(at) & 0x3F);
    }
    return value;
}

// The space separators and the line and paragraph separators beyond ASCII.
bool is_unicode_space(char32_t value) {
    // 0x2000 to 0x200A form one contiguous range of spaces; this list holds the scattered others.
    static constexpr std::array<char32_t, 7> k_single{0x00A0, 0x1680, 0x2028, 0x2029,
                                                      0x202F, 0x205F, 0x3000};
    return (value >= 0x2000 && value <= 0x200A) ||
           std::find(k_single.begin(), k_single.end(), value) != k_single.end();
}

} // namespace

bool is_java_class_name(std::string_view text) {
    bool at_identifier_start = true;
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '.') {
            if (at_identifier_start) {
                return false; // an empty identifier: a leading or doubled dot
            }
            at_identifier_start = true;
            ++i;
            continue;
        }
        // Digits are refused only at an identifier's start: "a.b1" passes, "a.1b" fails.
        if (static_cast<unsigned char>(c) < 0x80) {
            const bool allowed = is_ascii_letter(c) || c == '$' || c == '_' ||
                                 (is_ascii_digit(c) && !at_identifier_start);
            if (!allowed) {
                return false;
            }
            ++i;
        } else {
            // A length of 0 marks bytes that begin no well-formed sequence, which refuses the
            // whole name.
            const std::size_t length = platform::utf8_sequence_length(text, i);
            if (length == 0) {
                return false;
            }
            const char32_t value = scalar_at(text, i, length);
            if ((value >= 0x80 && value <= 0x9F) || is_unicode_space(value)) {
                return false;
            }
            i += length;
        }
        // Reached after every accepted character, so a following digit is allowed.
        at_identifier_start = false;
    }
    return !at_identifier_start; // also refuses the empty text and a trailing dot
}

} // namespace velmora::actions::server
