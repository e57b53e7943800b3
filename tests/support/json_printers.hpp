#pragma once

// Printers of the JSON module's values, so that gtest shows a failed comparison as text rather
// than as bytes. Include this in every test that compares read errors or times.

#include "json/read_error.hpp"
#include "json/rfc3339.hpp"

#include <ostream>

namespace velmora::json {

inline std::ostream& operator<<(std::ostream& out, const ReadError& error) {
    return out << describe_read_error(error);
}

inline std::ostream& operator<<(std::ostream& out, const DateTimeUtc& time) {
    return out << format_rfc3339_utc(time);
}

} // namespace velmora::json
