/*
 * Checks and repairs UTF-8 with one decoder, sequence_length, which gives the length of the
 * well-formed character at a position, or 0 when there is none. is_valid_utf8 stops at the first
 * 0; utf8_lossy writes U+FFFD for it and moves on by one byte.
 */
#include "actions/client/utf8.hpp"

#include <cstddef>

namespace velmora::actions::client {

namespace {

// The length of the well-formed sequence starting at `i`, or 0 when the bytes there are not one.
// Follows the well-formed byte sequence table of Unicode (chapter 3).
std::size_t sequence_length(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    const std::size_t left = text.size() - i;
    // Checks that the k-th byte after the lead exists and lies in [low, high]; the k < left test
    // keeps every read inside the text.
    const auto trail = [&](std::size_t k, unsigned char low = 0x80, unsigned char high = 0xBF) {
        return k < left && byte(i + k) >= low && byte(i + k) <= high;
    };
    if (lead < 0x80) {
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        return trail(1) ? 2 : 0;
    }
    // These narrowed second-byte ranges reject overlong forms (E0 needs A0 or more, F0 needs 90 or
    // more), surrogates (ED allows at most 9F) and values above U+10FFFF (F4 allows at most 8F).
    if (lead == 0xE0) {
        return trail(1, 0xA0) && trail(2) ? 3 : 0;
    }
    if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) {
        return trail(1) && trail(2) ? 3 : 0;
    }
    if (lead == 0xED) {
        return trail(1, 0x80, 0x9F) && trail(2) ? 3 : 0;
    }
    if (lead == 0xF0) {
        return trail(1, 0x90) && trail(2) && trail(3) ? 4 : 0;
    }
    if (lead >= 0xF1 && lead <= 0xF3) {
        return trail(1) && trail(2) && trail(3) ? 4 : 0;
    }
    if (lead == 0xF4) {
        return trail(1, 0x80, 0x8F) && trail(2) && trail(3) ? 4 : 0;
    }
    return 0;
}

} // namespace

bool is_valid_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = sequence_length(text, i);
        if (length == 0) {
            return false;
        }
        i += length;
    }
    return true;
}

std::string utf8_lossy(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = sequence_length(text, i);
        if (length == 0) {
            // For "A\xE2\x82B", E2 82 is followed by B, which is not a trail byte, so E2 and 82
            // each become one U+FFFD.
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(text.substr(i, length));
            i += length;
        }
    }
    return out;
}

} // namespace velmora::actions::client
