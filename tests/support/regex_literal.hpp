#pragma once

#include <string>
#include <string_view>

namespace velmora::testing {

// `text` escaped so that a regular expression (gmock's ContainsRegex, MatchesRegex) matches it
// literally.
inline std::string regex_literal(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (std::string_view("\\.^$|()[]{}*+?").find(c) != std::string_view::npos) {
            out += '\\';
        }
        out += c;
    }
    return out;
}

} // namespace velmora::testing
