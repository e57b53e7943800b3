#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace velmora::platform {

// What starts at one byte of a text read as UTF-8.
struct Utf8Sequence {
    // 1 to 4 for a well-formed sequence; 0 when none starts there (a stray, overlong, surrogate
    // or cut-off sequence).
    std::size_t length = 0;
    // The bytes there are a well-formed start that the text ends before completing: a reader of
    // a longer stream reports the end of the input rather than a malformed sequence.
    bool cut_off = false;
};

// The sequence that starts at `text[index]`; `index` must be less than text.size().
Utf8Sequence utf8_sequence_at(std::string_view text, std::size_t index);

// The byte length of the well-formed sequence that starts at `text[index]`, or 0 when none
// does; `index` must be less than text.size().
std::size_t utf8_sequence_length(std::string_view text, std::size_t index);

// Whether `text` is well-formed UTF-8 throughout (no overlong forms, surrogates or values
// above U+10FFFF).
bool is_valid_utf8(std::string_view text);

// A copy of `text` with every byte that starts no well-formed UTF-8 sequence replaced by U+FFFD:
// how paths and names are shown in messages and put into JSON text.
std::string replace_invalid_utf8(std::string_view text);

// The path that UTF-8 `text` names. POSIX: the bytes as they are. Windows: the text converted
// to UTF-16 (malformed bytes become U+FFFD), never through the ANSI code page.
std::filesystem::path utf8_path(std::string_view text);

// Whether utf8_path(text) names the path `text` was given for. POSIX: always, any bytes name a
// path. Windows: only valid UTF-8, as other bytes (a lone surrogate of the command line among
// them) would become U+FFFD and so name another file.
bool is_path_text(std::string_view text);

// `path` as UTF-8 text: how a path is shown in messages and written into JSON text. POSIX: its
// bytes through replace_invalid_utf8. Windows: its UTF-16 converted, an unpaired surrogate
// becoming U+FFFD. Never throws over the contents.
std::string path_text(const std::filesystem::path& path);

// Whether path_text(path) gives `path` back unchanged: valid UTF-8 bytes on POSIX, no unpaired
// surrogate on Windows.
bool is_unicode_path(const std::filesystem::path& path);

// `path` as text to hand to a program that opens it (a child's argument). POSIX: its bytes
// unchanged, so that any name still reaches the same file. Windows: path_text(path).
std::string path_argument(const std::filesystem::path& path);

} // namespace velmora::platform
