#include "platform/plain_name.hpp"

#include "platform/ascii_case.hpp"
#include "platform/native_file.hpp"
#include "platform/utf8.hpp"

#include <fmt/format.h>

namespace velmora::platform {

namespace {

// The byte length of the control character that starts at `text[index]`: 1 for C0 and DEL, 2 for
// C1 (U+0080-U+009F, which UTF-8 writes as C2 80 to C2 9F), 0 for anything else. Terminals act on
// C1 as on C0: U+009B is the one-character form of ESC [.
std::size_t control_length(std::string_view text, std::size_t index) {
    const auto byte = static_cast<unsigned char>(text[index]);
    if (byte < 0x20 || byte == 0x7f) {
        return 1;
    }
    if (byte == 0xc2 && index + 1 < text.size()) {
        const auto next = static_cast<unsigned char>(text[index + 1]);
        return next >= 0x80 && next <= 0x9f ? 2 : 0;
    }
    return 0;
}

bool is_ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

} // namespace

bool is_plain_name(std::string_view name) {
    if (name.empty() || name == "." || name == "..") {
        return false;
    }
    // Both separators count, and a drive prefix too: the files are meant for Windows as well,
    // whatever system the installer runs on.
    if (name.find_first_of("/\\") != std::string_view::npos) {
        return false;
    }
    if (name.size() >= 2 && is_ascii_letter(name[0]) && name[1] == ':') {
        return false;
    }
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (control_length(name, i) != 0) {
            return false;
        }
    }
    return !is_reserved_name(name);
}

bool is_windows_special_name(std::string_view name) {
    if (name.find_first_of("<>:\"|?*") != std::string_view::npos) {
        return true;
    }
    if (!name.empty() && (name.back() == '.' || name.back() == ' ')) {
        return true;
    }
    // The device names count whatever follows their first dot, and with spaces before it:
    // "nul .txt" is the device too.
    std::string_view base = name.substr(0, name.find('.'));
    while (!base.empty() && base.back() == ' ') {
        base.remove_suffix(1);
    }
    for (const std::string_view device : {"CON", "PRN", "AUX", "NUL"}) {
        if (equal_ignoring_case(base, device)) {
            return true;
        }
    }
    if (base.size() < 4 || !(equal_ignoring_case(base.substr(0, 3), "COM") ||
                             equal_ignoring_case(base.substr(0, 3), "LPT"))) {
        return false;
    }
    // The port number: a digit from 1 to 9, or the superscript one, two or three, which Windows
    // counts as digits too.
    const std::string_view number = base.substr(3);
    return (number.size() == 1 && number[0] >= '1' && number[0] <= '9') || number == "\u00b9" ||
           number == "\u00b2" || number == "\u00b3";
}

bool is_reserved_name(std::string_view name) {
    return native::windows_file_names() && is_windows_special_name(name);
}

std::string escape_controls(std::string_view text, std::string_view kept) {
    std::string escaped;
    escaped.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = control_length(text, i);
        if (length == 1 && kept.find(text[i]) == std::string_view::npos) {
            escaped += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(text[i]));
            ++i;
        } else if (length == 2) {
            // A C1 character's second byte is its code point.
            escaped += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(text[i + 1]));
            i += 2;
        } else if (const std::size_t sequence = utf8_sequence_length(text, i); sequence == 0) {
            // A byte outside UTF-8 is a C1 control to a terminal that reads 8-bit codes.
            escaped += fmt::format("\\x{{{:02x}}}", static_cast<unsigned char>(text[i]));
            ++i;
        } else {
            escaped.append(text.substr(i, sequence));
            i += sequence;
        }
    }
    return escaped;
}

std::string excerpt(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) {
        return std::string(text);
    }
    std::size_t end = limit;
    // Back to the start of the sequence the limit falls in; a sequence is four bytes at most,
    // and longer runs of continuation bytes are not UTF-8 anyway.
    while (end > 0 && end + 3 > limit && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80) {
        --end;
    }
    return fmt::format("{}\u2026 ({} bytes in all)", text.substr(0, end), text.size());
}

std::string shown_excerpt(std::string_view text, std::size_t limit, std::string_view kept) {
    return escape_controls(excerpt(text, limit), kept);
}

} // namespace velmora::platform
