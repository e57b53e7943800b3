/*
 * Percent-encodes path text byte by byte so each segment carries plain data, and reverses it.
 * encode_url_path splits on '/' and encodes each piece with encode_url_path_segment. Because
 * needs_encoding also escapes '%', '/' and '\', a segment can add no separators or escapes.
 * decode_url_path undoes every %XX without regard to segments.
 */
#include "net/http/url_path.hpp"

#include "platform/ascii_case.hpp"

namespace velmora::net {

namespace {

bool needs_encoding(unsigned char byte) {
    // Covers C0 controls and space (up to 0x20), DEL and every byte of 0x80 or above.
    if (byte <= 0x20 || byte >= 0x7f) {
        return true;
    }
    // The path percent-encode set of the URL Standard, plus what would end or escape the
    // segment when the text is data: "%", "/" and "\".
    switch (byte) {
    case '"':
    case '#':
    case '<':
    case '>':
    case '?':
    case '`':
    case '{':
    case '}':
    case '%':
    case '/':
    case '\\':
        return true;
    default:
        return false;
    }
}

} // namespace

std::string encode_url_path_segment(std::string_view segment) {
    static constexpr char k_hex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(segment.size());
    for (const char c : segment) {
        const auto byte = static_cast<unsigned char>(c);
        if (needs_encoding(byte)) {
            encoded += '%';
            // The high nibble then the low nibble: space 0x20 gives "%20" and 0xE9 gives "%E9".
            encoded += k_hex[byte >> 4];
            encoded += k_hex[byte & 0x0f];
        } else {
            encoded += c;
        }
    }
    return encoded;
}

std::string encode_url_path(std::string_view path) {
    std::string encoded;
    encoded.reserve(path.size());
    // "a b/c" gives "a%20b/c". An empty path gives "", and "a/" gives "a/" because the empty last
    // segment adds nothing.
    for (;;) {
        const auto slash = path.find('/');
        encoded += encode_url_path_segment(path.substr(0, slash));
        if (slash == std::string_view::npos) {
            return encoded;
        }
        encoded += '/';
        path.remove_prefix(slash + 1);
    }
}

std::optional<std::string> decode_url_path(std::string_view path) {
    std::string decoded;
    decoded.reserve(path.size());
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] != '%') {
            decoded += path[i];
            continue;
        }
        // Two characters must follow the '%': a trailing "%" or "%4" is rejected, while "%41" at
        // the end passes (i = 0, i + 2 = 2 < 3).
        if (i + 2 >= path.size()) {
            return std::nullopt;
        }
        const int high = platform::hex_digit_value(path[i + 1]);
        const int low = platform::hex_digit_value(path[i + 2]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        // Any byte value is produced, so "%2F" yields a '/' in the result.
        decoded += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return decoded;
}

} // namespace velmora::net
