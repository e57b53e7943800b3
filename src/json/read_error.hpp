#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>

namespace velmora::json {

// A failure of the JSON record reader: its message and where in the body it was detected
// (line counted from 1, column counted from 1 in bytes of that line).
struct ReadError {
    std::string message;
    std::size_t line = 0;
    std::size_t column = 0;

    bool operator==(const ReadError&) const = default;
};

// "{message} at line {line} column {column}", or the message alone when line is 0.
std::string describe_read_error(const ReadError& error);

} // namespace velmora::json
