/*
 * Tests the timestamp functions in json/rfc3339: parse_rfc3339 reads a text into a DateTimeUtc of
 * Unix seconds and nanoseconds or returns an error message, format_rfc3339_utc writes an instant
 * back in UTC, and now_utc reads the clock. Parameter tables list accepted variants and rejected
 * inputs with their exact messages. Round-trip and clock tests tie the three functions together.
 */
#include "support/json_printers.hpp"
#include "json/rfc3339.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace velmora::json {
namespace {

constexpr std::int64_t k_2010 = 1'262'304'000; // 2010-01-01T00:00:00Z

struct ParseCase {
    std::string text;
    // Holds either the instant the text must read as, or the exact error message the parser must
    // return.
    std::expected<DateTimeUtc, std::string> expected;
};

// The text is printed in quotes so that empty input and trailing whitespace stay visible in test
// output.
void PrintTo(const ParseCase& c, std::ostream* out) {
    *out << '"' << c.text << '"';
}

// Wraps a message as the error side of std::expected, so value cases and failing cases fit in one
// table.
std::unexpected<std::string> fails(std::string message) {
    return std::unexpected(std::move(message));
}

class ParseRfc3339 : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseRfc3339, ReadsOrFails) {
    const auto& c = GetParam();
    const auto actual = parse_rfc3339(c.text);
    if (c.expected) {
        ASSERT_TRUE(actual.has_value()) << actual.error();
        EXPECT_EQ(*actual, *c.expected);
    } else {
        // The streamed operand is evaluated only when the assertion fails, which is when actual
        // holds a value.
        ASSERT_FALSE(actual.has_value()) << "read " << *actual;
        EXPECT_EQ(actual.error(), c.expected.error());
    }
}

// Offsets are subtracted to reach UTC: +02:00 gives k_2010 - 7200 and -00:30 gives k_2010 + 1800.
// Lower-case t and z, a space separator, a UTC suffix in any case and trailing whitespace are
// accepted. Fractions past nine digits are cut, not rounded. Second 60 is accepted and counts as
// second 0 of the next minute. Fields outside their fixed ranges give "input is out of range",
// while in-range fields naming a day the month lacks give "no possible date and time matching
// input".
INSTANTIATE_TEST_SUITE_P(
    Forms, ParseRfc3339,
    testing::Values(
        ParseCase{"2010-01-01T00:00:00Z", DateTimeUtc{k_2010, 0}},
        ParseCase{"2010-01-01T00:00:00+02:00", DateTimeUtc{k_2010 - 7200, 0}},
        ParseCase{"2010-01-01T00:00:00-00:30", DateTimeUtc{k_2010 + 1800, 0}},
        ParseCase{"2026-08-17T11:46:16+00:00", DateTimeUtc{1'786'967'176, 0}},
        ParseCase{"2010-01-01t00:00:00z", DateTimeUtc{k_2010, 0}},
        ParseCase{"2010-01-01 00:00:00 UTC", DateTimeUtc{k_2010, 0}},
        ParseCase{"2010-01-01 00:00:00utc", DateTimeUtc{k_2010, 0}},
        ParseCase{"2010-01-01T00:00:00 Z \t", DateTimeUtc{k_2010, 0}},
        ParseCase{"2010-01-01T00:00:00.5Z", DateTimeUtc{k_2010, 500'000'000}},
        ParseCase{"2010-01-01T00:00:00.123456789999Z", DateTimeUtc{k_2010, 123'456'789}},
        ParseCase{"2012-02-29T12:00:00Z", DateTimeUtc{1'330'516'800, 0}},
        ParseCase{"1969-12-31T23:59:59Z", DateTimeUtc{-1, 0}},
        ParseCase{"0000-01-01T00:00:00Z", DateTimeUtc{-62'167'219'200, 0}},
        ParseCase{"9999-12-31T23:59:59Z", DateTimeUtc{253'402'300'799, 0}},
        ParseCase{"2016-12-31T23:59:60Z", DateTimeUtc{1'483'228'800, 0}},
        ParseCase{"", fails("premature end of input")},
        ParseCase{"2010-01-01", fails("premature end of input")},
        ParseCase{"2010-01-01T00:00", fails("premature end of input")},
        ParseCase{"2010-01-01T00:00:00", fails("premature end of input")},
        ParseCase{"2010-01-01T00:00:00.", fails("premature end of input")},
        ParseCase{"2010-01-01T00:00:00+02", fails("premature end of input")},
        ParseCase{"2010-01-01T00:00:00UT", fails("premature end of input")},
        ParseCase{"2010-01-01T00:00:00.Z", fails("input contains invalid characters")},
        ParseCase{"2010-01-01X00:00:00Z", fails("input contains invalid characters")},
        ParseCase{"10-01-01T00:00:00Z", fails("input contains invalid characters")},
        ParseCase{"2010-01-01T00:00:00+0200", fails("input contains invalid characters")},
        ParseCase{"2010-01-01T00:00:00UTX", fails("input contains invalid characters")},
        ParseCase{"2010-01-01T00:00:00Z x", fails("input contains invalid characters")},
        ParseCase{"2010-01-01T00:00:00ZZ", fails("input contains invalid characters")},
        ParseCase{"2010-01-01T00:00:00GMT", fails("input contains invalid characters")},
        ParseCase{"2010-13-01T00:00:00Z", fails("input is out of range")},
        ParseCase{"2010-00-01T00:00:00Z", fails("input is out of range")},
        ParseCase{"2010-01-32T00:00:00Z", fails("input is out of range")},
        ParseCase{"2010-01-01T24:00:00Z", fails("input is out of range")},
        ParseCase{"2010-01-01T00:60:00Z", fails("input is out of range")},
        ParseCase{"2010-01-01T00:00:61Z", fails("input is out of range")},
        ParseCase{"2010-01-01T00:00:00+24:00", fails("input is out of range")},
        ParseCase{"2010-02-30T00:00:00Z", fails("no possible date and time matching input")},
        ParseCase{"2011-02-29T00:00:00Z", fails("no possible date and time matching input")},
        ParseCase{"2010-04-31T00:00:00Z", fails("no possible date and time matching input")}));

struct FormatCase {
    DateTimeUtc time;
    std::string expected;
};

void PrintTo(const FormatCase& c, std::ostream* out) {
    *out << c.expected;
}

class FormatRfc3339 : public testing::TestWithParam<FormatCase> {};

// The fraction is written in whole groups of three digits, only as many groups as the nanoseconds
// need. 123000000 gives .123, 123456700 needs all nine digits, and 10000000 gives .010. Zero
// nanoseconds writes no fraction.
TEST_P(FormatRfc3339, WritesUtcWithShortestExactFraction) {
    EXPECT_EQ(format_rfc3339_utc(GetParam().time), GetParam().expected);
}

// Seconds outside the four-digit-year range are clamped: INT64_MAX writes the last second of year
// 9999 with .999999999, and INT64_MIN writes the first second of year 0.
INSTANTIATE_TEST_SUITE_P(
    Forms, FormatRfc3339,
    testing::Values(FormatCase{{0, 0}, "1970-01-01T00:00:00Z"},
                    FormatCase{{k_2010 - 7200, 0}, "2009-12-31T22:00:00Z"},
                    FormatCase{{k_2010, 123'000'000}, "2010-01-01T00:00:00.123Z"},
                    FormatCase{{k_2010, 123'456'000}, "2010-01-01T00:00:00.123456Z"},
                    FormatCase{{k_2010, 123'456'700}, "2010-01-01T00:00:00.123456700Z"},
                    FormatCase{{k_2010, 1}, "2010-01-01T00:00:00.000000001Z"},
                    FormatCase{{k_2010, 1'000}, "2010-01-01T00:00:00.000001Z"},
                    FormatCase{{k_2010, 10'000'000}, "2010-01-01T00:00:00.010Z"},
                    FormatCase{{-1, 500'000'000}, "1969-12-31T23:59:59.500Z"},
                    FormatCase{{1'330'516'800, 0}, "2012-02-29T12:00:00Z"},
                    FormatCase{{-62'167'219'200, 0}, "0000-01-01T00:00:00Z"},
                    FormatCase{{253'402'300'799, 0}, "9999-12-31T23:59:59Z"},
                    FormatCase{{INT64_MAX, 0}, "9999-12-31T23:59:59.999999999Z"},
                    FormatCase{{INT64_MIN, 0}, "0000-01-01T00:00:00Z"}));

TEST(Rfc3339, FormattedTextReadsBackAsTheSameInstant) {
    // These instants include a negative second count with a microsecond fraction and a
    // five-nanosecond fraction, and each must survive formatting and parsing unchanged.
    for (const DateTimeUtc time : {DateTimeUtc{0, 0}, DateTimeUtc{k_2010, 987'654'321},
                                   DateTimeUtc{-86'401, 1'000}, DateTimeUtc{951'782'400, 5}}) {
        const auto read = parse_rfc3339(format_rfc3339_utc(time));
        ASSERT_TRUE(read.has_value()) << read.error();
        EXPECT_EQ(*read, time);
    }
}

TEST(Rfc3339, NowIsTheSystemClockInUtc) {
    using namespace std::chrono;
    const auto before = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
    const DateTimeUtc now = now_utc();
    const DateTimeUtc later = now_utc();
    const auto after = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
    // Converted to a single nanosecond count so it can be compared directly with the system_clock
    // readings taken just before and after.
    const auto now_ns = now.unix_seconds * 1'000'000'000 + now.nanoseconds;
    EXPECT_LE(before, now_ns);
    EXPECT_LE(now_ns, after);
    EXPECT_LT(now.nanoseconds, 1'000'000'000u);
    EXPECT_LE(now, later);
    const std::string text = format_rfc3339_utc(now);
    EXPECT_EQ(text.back(), 'Z');
    // Parsing the formatted text must return the identical instant, so the written fraction keeps
    // full nanosecond precision.
    EXPECT_EQ(parse_rfc3339(text), now);
}

} // namespace
} // namespace velmora::json
