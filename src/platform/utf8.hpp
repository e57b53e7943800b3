#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace velmora::platform {

// The byte length (1 to 4) of the well-formed UTF-8 sequence that starts at `text[index]`, or 0
// when none starts there (a stray, overlong, surrogate or cut-off sequence). `index` must be
// less than text.size().
std::size_t utf8_sequence_length(std::string_view text, std::size_t index);

// Whether `text` is well-formed UTF-8 throughout.
bool is_valid_utf8(std::string_view text);

// A copy of `text` with every byte that starts no well-formed UTF-8 sequence replaced by U+FFFD:
// how paths and names are shown in messages and put into JSON text.
std::string replace_invalid_utf8(std::string_view text);

// The bytes of `path` through replace_invalid_utf8: how a path is shown in messages and
// written into JSON text.
std::string path_text(const std::filesystem::path& path);

} // namespace velmora::platform
