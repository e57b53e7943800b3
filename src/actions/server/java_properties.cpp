#include "actions/server/java_properties.hpp"

#include "platform/utf8.hpp"

#include <cstdint>

namespace velmora::actions::server {

namespace {

constexpr char32_t k_replacement = U'\uFFFD';

// The code point of the well-formed sequence of `length` bytes at `text[index]`.
char32_t code_point(std::string_view text, std::size_t index, std::size_t length) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[index + k]); };
    static constexpr unsigned char k_lead_mask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    char32_t value = byte(0) & k_lead_mask[length];
    for (std::size_t k = 1; k < length; ++k) {
        value = (value << 6) | (byte(k) & 0x3FU);
    }
    return value;
}

void append_unit(std::string& out, std::uint32_t unit) {
    static constexpr char k_hex[] = "0123456789ABCDEF";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) {
        out += k_hex[(unit >> shift) & 0xFU];
    }
}

// A code point as \uXXXX, or as a surrogate pair of them beyond the Basic Multilingual Plane.
void append_unicode_escape(std::string& out, char32_t c) {
    if (c > 0xFFFF) {
        // Example: U+1F600 has offset 0xF600, giving high unit 0xD800 + 0x3D = 0xD83D and low unit
        // 0xDC00 + 0x200 = 0xDE00.
        const std::uint32_t offset = c - 0x10000;
        append_unit(out, 0xD800 + (offset >> 10));
        append_unit(out, 0xDC00 + (offset & 0x3FFU));
    } else {
        append_unit(out, c);
    }
}

} // namespace

std::string escape_properties_value(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size();) {
        // Taken before `i` advances, so only a space at the very start counts as leading.
        const bool first = i == 0;
        const std::size_t length = platform::utf8_sequence_length(value, i);
        const char32_t c = length == 0 ? k_replacement : code_point(value, i, length);
        // A malformed byte is consumed alone, so decoding resumes at the next byte.
        i += length == 0 ? 1 : length;
        switch (c) {
        case U'\\':
            out += "\\\\";
            break;
        case U'\t':
            out += "\\t";
            break;
        case U'\n':
            out += "\\n";
            break;
        case U'\r':
            out += "\\r";
            break;
        case U'\f':
            out += "\\f";
            break;
        case U' ':
            // The reader skips the white space before a value.
            out += first ? "\\ " : " ";
            break;
        default:
            // Covers DEL (0x7F) and all non-ASCII code points, keeping the output pure ASCII.
            if (c < 0x20 || c >= 0x7F) {
                append_unicode_escape(out, c);
            } else {
                out += static_cast<char>(c);
            }
            break;
        }
    }
    return out;
}

} // namespace velmora::actions::server
