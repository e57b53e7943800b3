#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <iosfwd>
#include <string>
#include <string_view>

namespace velmora::json {

// An instant in UTC: whole seconds since 1970-01-01T00:00:00Z (negative before) and the
// sub-second part in nanoseconds (0 to 999999999).
struct DateTimeUtc {
    std::int64_t unix_seconds = 0;
    std::uint32_t nanoseconds = 0;

    auto operator<=>(const DateTimeUtc&) const = default;
};

// Reads an RFC 3339 date-time ("2010-01-01T00:00:00+02:00"; also 't' or a space for the 'T',
// "UTC" in any case for the offset zero, whitespace before the offset and after it) for years
// 0000 to 9999, giving the same instant in UTC. On failure gives one of the messages
// "input is out of range", "no possible date and time matching input", "input is not enough
// for unique date and time", "input contains invalid characters", "premature end of input",
// "bad or unsupported format string".
std::expected<DateTimeUtc, std::string> parse_rfc3339(std::string_view text);

// Writes "YYYY-MM-DDTHH:MM:SS" then ".mmm", ".uuuuuu" or ".nnnnnnnnn" only when the sub-second
// part is not zero (the shortest of the three that is exact), then "Z". Instants outside
// years 0000-9999 are written as the nearest end of that range.
std::string format_rfc3339_utc(DateTimeUtc time);

// The current time of the system clock.
DateTimeUtc now_utc();

} // namespace velmora::json
