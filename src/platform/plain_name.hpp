#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmora::platform {

// Whether `name` can stand as exactly one file or directory name inside a chosen directory on
// every platform: not empty, not "." or "..", no "/" or "\", no root name such as "C:", and no
// control character (U+0000-U+001F, U+007F, U+0080-U+009F); on Windows also no name that
// is_windows_special_name() describes.
bool is_plain_name(std::string_view name);

// Whether Windows reads `name` otherwise than as an ordinary file name: a reserved device name
// (CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9 in any case, also with an extension: "nul.txt"), one
// of the characters < > : " | ? * (a ":" names an alternate stream of another file), or a
// trailing dot or space (which Windows drops).
bool is_windows_special_name(std::string_view name);

// Whether the system this program runs on reads `name` specially: is_windows_special_name() on
// Windows, never on POSIX.
bool is_reserved_name(std::string_view name);

// `text` with every control character (U+0000-U+001F, U+007F, and U+0080-U+009F in UTF-8) written
// as "\u{hex}", except the single-byte ones listed in `kept`, and every byte that is not part of
// well-formed UTF-8 as "\x{hex}"; everything else is copied as it is. How outside text is shown
// on the terminal (listings, notes, messages, log records), so nothing it holds can steer it.
std::string escape_controls(std::string_view text, std::string_view kept = {});

// At most `limit` bytes of `text` for a message, cut where no UTF-8 sequence is split and then
// followed by "\u2026 (N bytes in all)"; `text` itself when it fits. Nothing is escaped: outside
// text can be of any length, and a message quotes only its start.
std::string excerpt(std::string_view text, std::size_t limit);

// How a message shows outside text: its excerpt of at most `limit` bytes, escaped as
// escape_controls() does (but the control characters in `kept`).
std::string shown_excerpt(std::string_view text, std::size_t limit, std::string_view kept = {});

} // namespace velmora::platform
