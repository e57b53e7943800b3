#pragma once

#include <string>
#include <string_view>

namespace velmora::actions::client {

// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view text);

// A copy of `text` in which every byte sequence that is not well-formed UTF-8 becomes U+FFFD.
std::string utf8_lossy(std::string_view text);

} // namespace velmora::actions::client
