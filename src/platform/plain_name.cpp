#include "platform/plain_name.hpp"

#include "platform/ascii_case.hpp"
#include "platform/native_file.hpp"
#include "platform/utf8.hpp"

#include <fmt/format.h>

namespace velmora::platform {

namespace {

bool is_control(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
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
    for (const char c : name) {
        if (is_control(c)) {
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
    // The device names count whatever follows their first dot.
    const std::string_view base = name.substr(0, name.find('.'));
    for (const std::string_view device : {"CON", "PRN", "AUX", "NUL"}) {
        if (equal_ignoring_case(base, device)) {
            return true;
        }
    }
    if (base.size() == 4 && base[3] >= '1' && base[3] <= '9') {
        const std::string_view stem = base.substr(0, 3);
        return equal_ignoring_case(stem, "COM") || equal_ignoring_case(stem, "LPT");
    }
    return false;
}

bool is_reserved_name(std::string_view name) {
    return native::windows_file_names() && is_windows_special_name(name);
}

std::string escape_controls(std::string_view text, std::string_view kept) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        if (is_control(c) && kept.find(c) == std::string_view::npos) {
            escaped += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(c));
        } else {
            escaped += c;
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
    return escape_controls(replace_invalid_utf8(excerpt(text, limit)), kept);
}

} // namespace velmora::platform
