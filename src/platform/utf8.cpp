/*
 * Reads text as UTF-8 one sequence at a time: utf8_sequence_at takes the length from the lead byte
 * and checks each following byte's range, and the others step through the text by that length,
 * where 0 marks a malformed byte.
 */
#include "platform/utf8.hpp"

namespace velmora::platform {

Utf8Sequence utf8_sequence_at(std::string_view text, std::size_t index) {
    const auto byte = static_cast<unsigned char>(text[index]);
    if (byte < 0x80) {
        return {1, false};
    }
    std::size_t length = 0;
    // The allowed range of the second byte rules out overlong forms, surrogates and code
    // points above U+10FFFF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // 0xC0 and 0xC1 start only overlong forms, so with 0x80–0xBF and 0xF5–0xFF they reach the else
    // branch: length 0.
    if (byte >= 0xC2 && byte <= 0xDF) {
        length = 2;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
        length = 3;
        // E.g. E0 needs A0–BF next (lower is overlong), ED needs 80–9F (higher is a surrogate);
        // likewise F0 needs 90–BF and F4 needs 80–8F.
        low = byte == 0xE0 ? 0xA0 : 0x80;
        high = byte == 0xED ? 0x9F : 0xBF;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
        length = 4;
        low = byte == 0xF0 ? 0x90 : 0x80;
        high = byte == 0xF4 ? 0x8F : 0xBF;
    } else {
        return {};
    }
    for (std::size_t k = 1; k < length; ++k) {
        // The text ends mid-sequence: "\xE2\x82" at index 0 gives {0, true}.
        if (index + k == text.size()) {
            return {0, true};
        }
        const auto next = static_cast<unsigned char>(text[index + k]);
        const unsigned char min = k == 1 ? low : 0x80;
        const unsigned char max = k == 1 ? high : 0xBF;
        if (next < min || next > max) {
            return {};
        }
    }
    return {length, false};
}

std::size_t utf8_sequence_length(std::string_view text, std::size_t index) {
    return utf8_sequence_at(text, index).length;
}

bool is_valid_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = utf8_sequence_length(text, i);
        if (length == 0) {
            return false;
        }
        i += length;
    }
    return true;
}

std::string replace_invalid_utf8(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = utf8_sequence_length(text, i);
        if (length == 0) {
            // One byte at a time: a cut-off "\xE2\x82" at the end becomes two U+FFFD.
            shown += "\xEF\xBF\xBD";
            ++i;
        } else {
            shown.append(text.substr(i, length));
            i += length;
        }
    }
    return shown;
}

} // namespace velmora::platform
