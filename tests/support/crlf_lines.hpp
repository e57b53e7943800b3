#pragma once

#include <string>
#include <vector>

namespace velmora::testing {

// The lines joined with CRLF, as the instance templates write them; `final_line_end` adds one
// after the last line too.
inline std::string crlf_lines(const std::vector<std::string>& lines, bool final_line_end) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        out += lines[i];
        if (i + 1 < lines.size() || final_line_end) {
            out += "\r\n";
        }
    }
    return out;
}

} // namespace velmora::testing
