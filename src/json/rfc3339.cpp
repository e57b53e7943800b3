/*
 * Parses RFC 3339 date-times into a UTC instant, formats an instant back as RFC 3339, and reads
 * the system clock. A Cursor walks the input, taking fixed-width digit fields and single separator
 * bytes, and each step can end the parse with one of the four messages above. parse_rfc3339 reads
 * the fields in a fixed order, then an optional fraction, then the zone, and checks ranges only
 * once the whole text has been read, so a syntax failure is reported before a range failure.
 * format_rfc3339_utc first normalises and clamps the instant, then prints it with the shortest
 * exact fraction.
 */
#include "json/rfc3339.hpp"

#include "result.hpp"

#include <fmt/format.h>

#include <chrono>

namespace velmora::json {

namespace {

constexpr std::string_view k_out_of_range = "input is out of range";
constexpr std::string_view k_impossible = "no possible date and time matching input";
constexpr std::string_view k_invalid = "input contains invalid characters";
constexpr std::string_view k_too_short = "premature end of input";

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

class Cursor {
  public:
    explicit Cursor(std::string_view text) : m_text(text) {}

    bool at_end() const { return m_pos == m_text.size(); }
    // Precondition: not at_end(); every caller checks that first.
    char next() const { return m_text[m_pos]; }
    void advance() { ++m_pos; }

    void skip_spaces() {
        while (!at_end() && is_space(next())) {
            ++m_pos;
        }
    }

    // Exactly `count` decimal digits.
    Result<int> digits(int count) {
        // Callers ask for at most four digits, so the value stays at or below 9999 and cannot
        // overflow.
        int value = 0;
        for (int i = 0; i < count; ++i) {
            if (at_end()) {
                return fail(std::string(k_too_short));
            }
            if (next() < '0' || next() > '9') {
                return fail(std::string(k_invalid));
            }
            value = value * 10 + (next() - '0');
            ++m_pos;
        }
        return value;
    }

    // One byte that must be among `accepted` (compared without letter case).
    Result<char> one_of(std::string_view accepted) {
        if (at_end()) {
            return fail(std::string(k_too_short));
        }
        const char c = next();
        // Only the input is lowercased, so `accepted` must hold lowercase letters; 'T', 'Z' and
        // "UTC" match through this.
        if (accepted.find(lower(c)) == std::string_view::npos) {
            return fail(std::string(k_invalid));
        }
        ++m_pos;
        return lower(c);
    }

  private:
    std::string_view m_text;
    std::size_t m_pos = 0;
};

} // namespace

std::expected<DateTimeUtc, std::string> parse_rfc3339(std::string_view text) {
    Cursor in(text);
    const int year = VELMORA_TRY(in.digits(4));
    VELMORA_TRY(in.one_of("-"));
    const int month = VELMORA_TRY(in.digits(2));
    VELMORA_TRY(in.one_of("-"));
    const int day = VELMORA_TRY(in.digits(2));
    VELMORA_TRY(in.one_of("t "));
    const int hour = VELMORA_TRY(in.digits(2));
    VELMORA_TRY(in.one_of(":"));
    const int minute = VELMORA_TRY(in.digits(2));
    VELMORA_TRY(in.one_of(":"));
    const int second = VELMORA_TRY(in.digits(2));

    std::uint32_t nanoseconds = 0;
    if (!in.at_end() && in.next() == '.') {
        in.advance();
        int count = 0;
        // Digits after the ninth are consumed but dropped, which truncates rather than rounds:
        // ".1234567891" keeps 123456789.
        for (; !in.at_end() && in.next() >= '0' && in.next() <= '9'; in.advance(), ++count) {
            if (count < 9) {
                nanoseconds = nanoseconds * 10 + static_cast<std::uint32_t>(in.next() - '0');
            }
        }
        // A '.' followed by a non-digit or by nothing is rejected.
        if (count == 0) {
            return std::unexpected(std::string(in.at_end() ? k_too_short : k_invalid));
        }
        // Pads to nanoseconds: ".5" reads as 5 after one digit, and eight multiplications give
        // 500000000.
        for (; count < 9; ++count) {
            nanoseconds *= 10;
        }
    }

    in.skip_spaces();
    const char zone = VELMORA_TRY(in.one_of("z+-u"));
    int offset_seconds = 0;
    bool offset_in_range = true;
    if (zone == 'u') {
        VELMORA_TRY(in.one_of("t"));
        VELMORA_TRY(in.one_of("c"));
    } else if (zone != 'z') {
        const int offset_hour = VELMORA_TRY(in.digits(2));
        VELMORA_TRY(in.one_of(":"));
        const int offset_minute = VELMORA_TRY(in.digits(2));
        // Range is only recorded here, so that trailing garbage is still reported as invalid
        // characters.
        offset_in_range = offset_hour <= 23 && offset_minute <= 59;
        // "-05:30" gives -(18000 + 1800) = -19800; subtracting it later turns 10:00 local into
        // 15:30 UTC.
        offset_seconds = (offset_hour * 3600 + offset_minute * 60) * (zone == '-' ? -1 : 1);
    }
    in.skip_spaces();
    if (!in.at_end()) {
        return std::unexpected(std::string(k_invalid));
    }

    // Day up to 31 is only a coarse bound; second 60 is accepted as a leap second.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60 ||
        !offset_in_range) {
        return std::unexpected(std::string(k_out_of_range));
    }
    using namespace std::chrono;
    const year_month_day date{std::chrono::year{year},
                              std::chrono::month{static_cast<unsigned>(month)},
                              std::chrono::day{static_cast<unsigned>(day)}};
    // Catches days the month lacks, e.g. 2023-02-29 passes the check above but fails here.
    if (!date.ok()) {
        return std::unexpected(std::string(k_impossible));
    }
    // A leap second (:60) counts as the first second of the next minute.
    const std::int64_t local_seconds =
        static_cast<std::int64_t>(sys_days{date}.time_since_epoch().count()) * 86400 +
        std::int64_t{hour} * 3600 + std::int64_t{minute} * 60 + second;
    // For 2010-01-01T00:00:00+02:00 the local seconds are 1262304000, and the result is 1262304000
    // - 7200 = 1262296800.
    return DateTimeUtc{local_seconds - offset_seconds, nanoseconds};
}

std::string format_rfc3339_utc(DateTimeUtc time) {
    using namespace std::chrono;
    // Carries excess nanoseconds into seconds: 1500000000 ns adds 1 s and leaves 500000000.
    time.unix_seconds += time.nanoseconds / 1'000'000'000;
    time.nanoseconds %= 1'000'000'000;
    // Outside years 0000-9999 the nearest end is written rather than a malformed year.
    constexpr std::int64_t k_first = -62'167'219'200; // 0000-01-01T00:00:00Z
    constexpr std::int64_t k_last = 253'402'300'799;  // 9999-12-31T23:59:59Z
    // The upper end keeps 999999999 ns, so it prints as 9999-12-31T23:59:59.999999999Z.
    if (time.unix_seconds < k_first) {
        time = DateTimeUtc{k_first, 0};
    } else if (time.unix_seconds > k_last) {
        time = DateTimeUtc{k_last, 999'999'999};
    }
    const sys_seconds instant{seconds{time.unix_seconds}};
    // floor rounds toward earlier days, so -1 s gives 1969-12-31 with time 23:59:59 rather than a
    // negative time of day.
    const sys_days day = floor<days>(instant);
    const year_month_day date{day};
    const hh_mm_ss clock{instant - day};
    std::string text =
        fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(date.year()),
                    static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                    clock.hours().count(), clock.minutes().count(), clock.seconds().count());
    const std::uint32_t ns = time.nanoseconds;
    // Zero: no fraction is written.
    if (ns == 0) {
    } else if (ns % 1'000'000 == 0) {
        // 120000000 ns prints ".120"; 120500000 fails this test but is divisible by 1000, so it
        // prints ".120500".
        text += fmt::format(".{:03}", ns / 1'000'000);
    } else if (ns % 1'000 == 0) {
        text += fmt::format(".{:06}", ns / 1'000);
    } else {
        text += fmt::format(".{:09}", ns);
    }
    text += 'Z';
    return text;
}

DateTimeUtc now_utc() {
    using namespace std::chrono;
    const auto since_epoch = duration_cast<nanoseconds>(system_clock::now().time_since_epoch());
    // floor keeps the remainder in [0, 1 s) even for a clock before 1970, as DateTimeUtc requires.
    const auto whole = floor<seconds>(since_epoch);
    return DateTimeUtc{whole.count(), static_cast<std::uint32_t>((since_epoch - whole).count())};
}

} // namespace velmora::json
