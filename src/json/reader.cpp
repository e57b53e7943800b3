/*
 * Implements a pull parser over one JSON body held as a string_view. It keeps a cursor m_pos, a
 * nesting count m_depth, and m_token, which is where next_item or end_container last found the
 * next token. Callers peek() to skip whitespace and see the next byte, then call the matching read
 * method, which assumes that byte and advances past the token. Every failure goes through
 * error_at, which turns a byte offset into a line and column.
 */
#include "json/reader.hpp"

#include "platform/ascii_case.hpp"
#include "platform/plain_name.hpp"
#include "platform/utf8.hpp"
#include "result.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <system_error>

namespace velmora::json {

namespace {

constexpr std::string_view k_eof_value = "EOF while parsing a value";
constexpr std::string_view k_eof_string = "EOF while parsing a string";
constexpr std::string_view k_eof_list = "EOF while parsing a list";
constexpr std::string_view k_eof_object = "EOF while parsing an object";

// The failure when the body ends inside the array or object that `close` would end.
std::string_view eof_inside(char close) {
    return close == ']' ? k_eof_list : k_eof_object;
}

bool is_whitespace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// What a one-letter escape such as \n stands for; none for 'u' and unknown letters.
std::optional<char> single_escape(char letter) {
    switch (letter) {
    case '"':
    case '\\':
    case '/':
        return letter;
    case 'b':
        return '\b';
    case 'f':
        return '\f';
    case 'n':
        return '\n';
    case 'r':
        return '\r';
    case 't':
        return '\t';
    default:
        return std::nullopt;
    }
}

// Where the run of bytes that a string copies unchanged ends: at a quote, a backslash, a
// control character or a non-ASCII byte, or at the end of the body.
std::size_t plain_run_end(std::string_view body, std::size_t from) {
    // Stopping at bytes from 0x80 up sends every multi-byte sequence through UTF-8 checking; for
    // the body `ab"` a run from offset 0 ends at offset 2.
    while (from < body.size()) {
        const auto byte = static_cast<unsigned char>(body[from]);
        if (byte == '"' || byte == '\\' || byte < 0x20 || byte >= 0x80) {
            break;
        }
        ++from;
    }
    return from;
}

// Encodes a code point as one to four UTF-8 bytes, e.g. 0xE9 (below 0x800) becomes 0xC3 0xA9; its
// only caller has already rejected lone surrogates and cannot pass more than 0x10FFFF.
void append_utf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

// Decimal magnitude of a literal whose conversion fell out of the double range: positive means
// it overflowed, otherwise it underflowed to zero. The exponent saturates so that absurdly long
// exponents cannot overflow the arithmetic.
long long decimal_magnitude(std::string_view text) {
    std::size_t i = text.starts_with('-') ? 1 : 0;
    long long position = 0; // power of ten of the next digit, relative to the first digit
    long long first_nonzero = std::numeric_limits<long long>::min();
    long long integer_digits = 0;
    for (; i < text.size() && is_digit(text[i]); ++i, ++integer_digits) {
        if (text[i] != '0' && first_nonzero == std::numeric_limits<long long>::min()) {
            first_nonzero = position;
        }
        ++position;
    }
    if (i < text.size() && text[i] == '.') {
        for (++i; i < text.size() && is_digit(text[i]); ++i) {
            if (text[i] != '0' && first_nonzero == std::numeric_limits<long long>::min()) {
                first_nonzero = position;
            }
            ++position;
        }
    }
    long long exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool negative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
            negative = text[i] == '-';
            ++i;
        }
        for (; i < text.size() && is_digit(text[i]); ++i) {
            // Capping at 10^12 keeps exponent * 10 + 9 well inside long long however many exponent
            // digits follow.
            exponent = std::min<long long>(exponent * 10 + (text[i] - '0'), 1'000'000'000'000LL);
        }
        if (negative) {
            exponent = -exponent;
        }
    }
    // With only zero digits the sentinel is returned, and since it is not positive the caller
    // treats the literal as underflow.
    if (first_nonzero == std::numeric_limits<long long>::min()) {
        return std::numeric_limits<long long>::min();
    }
    // Power of ten of the first nonzero digit: 1e400 gives 1 - 1 - 0 + 400 = 400 (overflow), and
    // 0.001e-400 gives 1 - 1 - 3 - 400 = -403 (underflow).
    return integer_digits - 1 - first_nonzero + exponent;
}

// The value of a literal with a fraction or an exponent; none when it is too large for a
// double. One too small for a double is a zero of its sign.
std::optional<double> floating_value(std::string_view text, bool negative) {
    double value = 0.0;
    const auto result =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    // from_chars reports out_of_range for both overflow and underflow without saying which, so the
    // literal's own digits decide.
    if (result.ec == std::errc::result_out_of_range) {
        if (decimal_magnitude(text) > 0) {
            return std::nullopt;
        }
        return negative ? -0.0 : 0.0;
    }
    // Any other failure or a non-finite result also gives none, which read_number reports as
    // "number out of range".
    if (result.ec != std::errc{} || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

} // namespace

std::string Number::describe() const {
    // Integers show their 64-bit magnitude with a minus only when it is nonzero, so -0 shows as
    // `0`; integers beyond 64 bits show an excerpt of their literal text instead.
    if (is_integer) {
        if (magnitude) {
            return fmt::format("integer `{}{}`", negative && *magnitude != 0 ? "-" : "",
                               *magnitude);
        }
        return fmt::format("integer `{}`", platform::excerpt(text, k_shown_bytes));
    }
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, floating);
    std::string shown(buffer, ec == std::errc{} ? end : buffer);
    // 7.0 converts to "7" and becomes "7.0", while 1e300 converts to text with an 'e' and is left
    // alone.
    if (shown.find_first_of(".eEn") == std::string::npos) {
        shown += ".0"; // keep a whole float recognisable as one
    }
    return fmt::format("floating point `{}`", shown);
}

ReadError Reader::error_at(std::size_t offset, std::string message) const {
    offset = std::min(offset, m_body.size());
    const std::string_view before = m_body.substr(0, offset);
    const std::size_t line =
        1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    const std::size_t line_start = before.rfind('\n');
    const std::size_t column =
        line_start == std::string_view::npos ? offset + 1 : offset - line_start;
    return ReadError{std::move(message), line, column};
}

// Moves m_pos past whitespace even though the returned byte is not consumed, so offset()
// afterwards is the start of the next token.
std::optional<char> Reader::peek() {
    while (m_pos < m_body.size() && is_whitespace(m_body[m_pos])) {
        ++m_pos;
    }
    if (m_pos == m_body.size()) {
        return std::nullopt;
    }
    return m_body[m_pos];
}

// Matches `word` byte by byte, failing at the first differing byte with "expected ident" or at the
// end of the body with "EOF while parsing a value"; e.g. `nul` fails at its end and `nulx` at the
// x. Bytes after the word are left for the next step.
ReadStatus Reader::read_literal(std::string_view word) {
    for (char expected : word) {
        if (m_pos == m_body.size()) {
            return std::unexpected(error_here(std::string(k_eof_value)));
        }
        if (m_body[m_pos] != expected) {
            return std::unexpected(error_here("expected ident"));
        }
        ++m_pos;
    }
    return {};
}

ReadResult<bool> Reader::read_bool() {
    const bool value = m_pos < m_body.size() && m_body[m_pos] == 't';
    VELMORA_TRY(read_literal(value ? "true" : "false"));
    return value;
}

ReadStatus Reader::read_null() {
    return read_literal("null");
}

ReadResult<std::uint32_t> Reader::read_hex4() {
    // Each hex digit multiplies the value by 16 before being added, so `00e9` gives 0xE9; a
    // non-hex digit fails at that digit.
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        if (m_pos == m_body.size()) {
            return std::unexpected(error_here(std::string(k_eof_string)));
        }
        const int digit = platform::hex_digit_value(m_body[m_pos]);
        if (digit < 0) {
            return std::unexpected(error_here("invalid escape"));
        }
        value = value * 16 + static_cast<std::uint32_t>(digit);
        ++m_pos;
    }
    return value;
}

// A sequence that the body ends inside fails as the end of the string, not as bad UTF-8.
ReadStatus Reader::read_utf8_sequence(std::string& out) {
    const platform::Utf8Sequence sequence = platform::utf8_sequence_at(m_body, m_pos);
    if (sequence.cut_off) {
        return std::unexpected(error_at(m_body.size(), std::string(k_eof_string)));
    }
    // A zero length fails as invalid UTF-8 at the sequence's first byte; otherwise the bytes are
    // copied unchanged.
    if (sequence.length == 0) {
        return std::unexpected(error_here("invalid UTF-8 in string"));
    }
    out.append(m_body.substr(m_pos, sequence.length));
    m_pos += sequence.length;
    return {};
}

ReadStatus Reader::read_escape(std::string& out) {
    ++m_pos;
    if (m_pos == m_body.size()) {
        return std::unexpected(error_here(std::string(k_eof_string)));
    }
    if (m_body[m_pos] == 'u') {
        return read_unicode_escape(out);
    }
    const auto decoded = single_escape(m_body[m_pos]);
    if (!decoded) {
        return std::unexpected(error_here("invalid escape"));
    }
    out.push_back(*decoded);
    ++m_pos;
    return {};
}

ReadStatus Reader::read_unicode_escape(std::string& out) {
    // m_pos is on the 'u', so this is the backslash: surrogate failures point there, while bad hex
    // digits fail at the digit itself.
    const std::size_t escape_start = m_pos - 1;
    ++m_pos;
    std::uint32_t code = VELMORA_TRY(read_hex4());
    if (code >= 0xDC00 && code <= 0xDFFF) {
        return std::unexpected(error_at(escape_start, "lone trailing surrogate in hex escape"));
    }
    if (code >= 0xD800 && code <= 0xDBFF) {
        // A leading surrogate is only accepted with a trailing one right after it, and code is
        // replaced by the combined code point.
        code = VELMORA_TRY(read_trailing_surrogate(code));
    }
    append_utf8(out, code);
    return {};
}

ReadResult<std::uint32_t> Reader::read_trailing_surrogate(std::uint32_t leading) {
    for (const char expected : {'\\', 'u'}) {
        // Looks at the backslash and the 'u' without moving: a missing byte fails at its own
        // offset as the end of the string, and a wrong one fails at m_pos as a lone leading
        // surrogate.
        const std::size_t at = m_pos + (expected == 'u' ? 1 : 0);
        if (at >= m_body.size()) {
            return std::unexpected(error_at(at, std::string(k_eof_string)));
        }
        if (m_body[at] != expected) {
            return std::unexpected(error_here("lone leading surrogate in hex escape"));
        }
    }
    const std::size_t escape_start = m_pos;
    m_pos += 2;
    const std::uint32_t trailing = VELMORA_TRY(read_hex4());
    if (trailing < 0xDC00 || trailing > 0xDFFF) {
        return std::unexpected(error_at(escape_start, "invalid unicode code point"));
    }
    return 0x10000 + ((leading - 0xD800) << 10) + (trailing - 0xDC00);
}

ReadResult<std::string> Reader::read_string() {
    std::string out;
    // Skips the opening quote the caller peeked at; each pass copies one unescaped run whole and
    // then handles a single special byte.
    ++m_pos;
    while (true) {
        const std::size_t run_start = m_pos;
        m_pos = plain_run_end(m_body, m_pos);
        out.append(m_body.substr(run_start, m_pos - run_start));
        if (m_pos == m_body.size()) {
            return std::unexpected(error_here(std::string(k_eof_string)));
        }
        const auto byte = static_cast<unsigned char>(m_body[m_pos]);
        if (byte == '"') {
            ++m_pos;
            return out;
        }
        if (byte < 0x20) {
            return std::unexpected(
                error_here("control character (\\u0000-\\u001F) found while parsing a string"));
        }
        if (byte >= 0x80) {
            VELMORA_TRY(read_utf8_sequence(out));
        } else {
            VELMORA_TRY(read_escape(out));
        }
    }
}

ReadResult<Number> Reader::read_number() {
    const std::size_t start = m_pos;
    Number number;
    auto need_digit = [&]() -> ReadStatus {
        if (m_pos == m_body.size()) {
            return std::unexpected(error_here(std::string(k_eof_value)));
        }
        if (!is_digit(m_body[m_pos])) {
            return std::unexpected(error_here("invalid number"));
        }
        return {};
    };
    if (m_body[m_pos] == '-') {
        number.negative = true;
        ++m_pos;
    }
    VELMORA_TRY(need_digit());
    const std::size_t digits_start = m_pos;
    // A leading zero may not be followed by another digit, so `012` and `-00` fail at the second
    // digit.
    if (m_body[m_pos] == '0') {
        ++m_pos;
        if (m_pos < m_body.size() && is_digit(m_body[m_pos])) {
            return std::unexpected(error_here("invalid number"));
        }
    } else {
        while (m_pos < m_body.size() && is_digit(m_body[m_pos])) {
            ++m_pos;
        }
    }
    const std::size_t digits_end = m_pos;
    // A fraction or an exponent makes the number floating, and each needs at least one digit, so
    // `1.` and `1e+` fail.
    if (m_pos < m_body.size() && m_body[m_pos] == '.') {
        number.is_integer = false;
        ++m_pos;
        VELMORA_TRY(need_digit());
        while (m_pos < m_body.size() && is_digit(m_body[m_pos])) {
            ++m_pos;
        }
    }
    if (m_pos < m_body.size() && (m_body[m_pos] == 'e' || m_body[m_pos] == 'E')) {
        number.is_integer = false;
        ++m_pos;
        if (m_pos < m_body.size() && (m_body[m_pos] == '+' || m_body[m_pos] == '-')) {
            ++m_pos;
        }
        VELMORA_TRY(need_digit());
        while (m_pos < m_body.size() && is_digit(m_body[m_pos])) {
            ++m_pos;
        }
    }
    number.text = m_body.substr(start, m_pos - start);
    if (number.is_integer) {
        std::uint64_t magnitude = 0;
        const char* first = m_body.data() + digits_start;
        const char* last = m_body.data() + digits_end;
        // from_chars fails past 18446744073709551615, leaving magnitude empty; such integers still
        // read successfully, and it is left to callers to reject them.
        if (std::from_chars(first, last, magnitude).ec == std::errc{}) {
            number.magnitude = magnitude;
        }
        return number;
    }
    const auto value = floating_value(number.text, number.negative);
    if (!value) {
        // Only floating literals can fail for size; the failure points at the start of the
        // literal, sign included.
        return std::unexpected(error_at(start, "number out of range"));
    }
    number.floating = *value;
    return number;
}

ReadStatus Reader::enter_container() {
    // The limit is checked before consuming the bracket, so 127 nested containers are read and the
    // 128th fails at its opening bracket.
    if (m_depth >= k_max_depth) {
        return std::unexpected(error_here("recursion limit exceeded"));
    }
    ++m_depth;
    ++m_pos;
    return {};
}

ReadStatus Reader::begin_array() {
    return enter_container();
}
ReadStatus Reader::begin_object() {
    return enter_container();
}

ReadResult<bool> Reader::next_item(bool first, char close) {
    // m_token records where the token after whitespace begins: the closing bracket, a comma, or
    // the first item's start; record readers place length and missing-field failures there.
    auto c = peek();
    m_token = m_pos;
    if (!c) {
        return std::unexpected(error_here(std::string(eof_inside(close))));
    }
    if (*c == close) {
        leave_container();
        return false;
    }
    if (first) {
        return true;
    }
    if (*c != ',') {
        return std::unexpected(error_here(fmt::format("expected `,` or `{}`", close)));
    }
    ++m_pos;
    c = peek();
    if (!c) {
        // After a comma an array still waits for a value, an object for its next key.
        return std::unexpected(error_here(std::string(close == ']' ? k_eof_value : k_eof_object)));
    }
    if (*c == close) {
        // A comma directly before the closing bracket, as in `[1,]`, fails at the bracket.
        return std::unexpected(error_here("trailing comma"));
    }
    return true;
}

ReadResult<bool> Reader::next_element(bool first) {
    return next_item(first, ']');
}

ReadResult<bool> Reader::next_member(bool first) {
    if (!VELMORA_TRY(next_item(first, '}'))) {
        return false;
    }
    if (m_body[m_pos] != '"') {
        return std::unexpected(error_here("key must be a string"));
    }
    return true;
}

ReadStatus Reader::read_colon() {
    const auto c = peek();
    if (!c) {
        return std::unexpected(error_here(std::string(k_eof_object)));
    }
    if (*c != ':') {
        return std::unexpected(error_here("expected `:`"));
    }
    ++m_pos;
    return {};
}

ReadStatus Reader::end_container(char close, std::string_view otherwise) {
    // Used after a fixed number of items were read; the caller picks the message for a wrong byte,
    // such as "trailing characters" for a longer array.
    const auto c = peek();
    m_token = m_pos;
    if (!c) {
        return std::unexpected(error_here(std::string(eof_inside(close))));
    }
    if (*c != close) {
        return std::unexpected(error_here(std::string(otherwise)));
    }
    leave_container();
    return {};
}

ReadStatus Reader::skip_value() {
    // Checks the value as fully as reading it would; nesting recursion is bounded because each '['
    // or '{' passes through enter_container.
    const auto c = peek();
    if (!c) {
        return std::unexpected(error_here(std::string(k_eof_value)));
    }
    switch (*c) {
    case '"':
        VELMORA_TRY(read_string());
        return {};
    case 't':
    case 'f':
        VELMORA_TRY(read_bool());
        return {};
    case 'n':
        return read_null();
    case '[':
        return read_array([this] { return skip_value(); });
    case '{':
        return read_object([this](const std::string&, std::size_t) -> ReadStatus {
            VELMORA_TRY(read_colon());
            return skip_value();
        });
    default:
        if (*c == '-' || is_digit(*c)) {
            VELMORA_TRY(read_number());
            return {};
        }
        return std::unexpected(error_here("expected value"));
    }
}

ReadResult<std::string> Reader::describe_value() {
    // Scalars are read in full so malformed ones report their own reading failure; arrays and
    // objects are named without consuming anything.
    const auto c = peek();
    if (!c) {
        return std::unexpected(error_here(std::string(k_eof_value)));
    }
    switch (*c) {
    case '"': {
        const std::string text = VELMORA_TRY(read_string());
        return fmt::format("string \"{}\"", platform::excerpt(text, k_shown_bytes));
    }
    case 't':
    case 'f': {
        const bool value = VELMORA_TRY(read_bool());
        return fmt::format("boolean `{}`", value ? "true" : "false");
    }
    case 'n':
        VELMORA_TRY(read_null());
        return std::string("null");
    case '[':
        return std::string("sequence");
    case '{':
        return std::string("map");
    default:
        if (*c == '-' || is_digit(*c)) {
            return VELMORA_TRY(read_number()).describe();
        }
        return std::unexpected(error_here("expected value"));
    }
}

ReadStatus Reader::finish() {
    if (peek()) {
        return std::unexpected(error_here("trailing characters"));
    }
    return {};
}

} // namespace velmora::json
