// The RFC 3339 reader on arbitrary text. An accepted date-time inside the years the writer covers
// must come back as the same instant from its written form.

#include "fuzz_support.hpp"

#include "json/rfc3339.hpp"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using velmora::fuzz::fuzz_check;
    using velmora::json::DateTimeUtc;
    const auto parsed = velmora::json::parse_rfc3339(velmora::fuzz::as_text(data, size));
    if (!parsed) {
        fuzz_check(!parsed.error().empty(), "a reading failure has a message");
        return 0;
    }
    fuzz_check(parsed->nanoseconds < 1'000'000'000, "the sub-second part stays below one second");
    constexpr std::int64_t k_first = -62'167'219'200; // 0000-01-01T00:00:00Z
    constexpr std::int64_t k_last = 253'402'300'799;  // 9999-12-31T23:59:59Z
    const std::string written = velmora::json::format_rfc3339_utc(*parsed);
    if (parsed->unix_seconds >= k_first && parsed->unix_seconds <= k_last) {
        const auto again = velmora::json::parse_rfc3339(written);
        fuzz_check(again.has_value(), "the written form reads again", written);
        fuzz_check(*again == *parsed, "the written form is the same instant", written);
    } else {
        // Instants pushed out of range by their offset are written as the nearest end.
        const auto again = velmora::json::parse_rfc3339(written);
        fuzz_check(again.has_value(), "the clamped written form reads again", written);
    }
    return 0;
}
