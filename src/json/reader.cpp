#include "json/reader.hpp"

#include "platform/plain_name.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace velmora::json {

namespace {

constexpr std::string_view k_eof_value = "EOF while parsing a value";
constexpr std::string_view k_eof_string = "EOF while parsing a string";
constexpr std::string_view k_eof_list = "EOF while parsing a list";
constexpr std::string_view k_eof_object = "EOF while parsing an object";

bool is_whitespace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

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
            exponent = std::min<long long>(exponent * 10 + (text[i] - '0'), 1'000'000'000'000LL);
        }
        if (negative) {
            exponent = -exponent;
        }
    }
    if (first_nonzero == std::numeric_limits<long long>::min()) {
        return std::numeric_limits<long long>::min();
    }
    return integer_digits - 1 - first_nonzero + exponent;
}

} // namespace

std::string Number::describe() const {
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

std::optional<char> Reader::peek() {
    while (m_pos < m_body.size() && is_whitespace(m_body[m_pos])) {
        ++m_pos;
    }
    if (m_pos == m_body.size()) {
        return std::nullopt;
    }
    return m_body[m_pos];
}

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
    if (auto status = read_literal(value ? "true" : "false"); !status) {
        return std::unexpected(std::move(status).error());
    }
    return value;
}

ReadStatus Reader::read_null() {
    return read_literal("null");
}

ReadStatus Reader::read_hex4(std::uint32_t& out) {
    out = 0;
    for (int i = 0; i < 4; ++i) {
        if (m_pos == m_body.size()) {
            return std::unexpected(error_here(std::string(k_eof_string)));
        }
        const int digit = hex_digit(m_body[m_pos]);
        if (digit < 0) {
            return std::unexpected(error_here("invalid escape"));
        }
        out = out * 16 + static_cast<std::uint32_t>(digit);
        ++m_pos;
    }
    return {};
}

// Checks one multi-byte UTF-8 sequence starting at m_pos (no overlong forms, no surrogates,
// nothing above U+10FFFF) and copies it.
ReadStatus Reader::read_utf8_sequence(std::string& out) {
    const std::size_t start = m_pos;
    const auto lead = static_cast<unsigned char>(m_body[m_pos]);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return std::unexpected(error_here("invalid UTF-8 in string"));
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (start + i >= m_body.size()) {
            return std::unexpected(error_at(m_body.size(), std::string(k_eof_string)));
        }
        const auto byte = static_cast<unsigned char>(m_body[start + i]);
        const unsigned char min = i == 1 ? low : 0x80;
        const unsigned char max = i == 1 ? high : 0xBF;
        if (byte < min || byte > max) {
            return std::unexpected(error_at(start, "invalid UTF-8 in string"));
        }
    }
    out.append(m_body.substr(start, length));
    m_pos = start + length;
    return {};
}

ReadResult<std::string> Reader::read_string() {
    std::string out;
    ++m_pos; // the opening quote
    while (true) {
        const std::size_t run_start = m_pos;
        while (m_pos < m_body.size()) {
            const auto byte = static_cast<unsigned char>(m_body[m_pos]);
            if (byte == '"' || byte == '\\' || byte < 0x20 || byte >= 0x80) {
                break;
            }
            ++m_pos;
        }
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
            if (auto status = read_utf8_sequence(out); !status) {
                return std::unexpected(std::move(status).error());
            }
            continue;
        }
        // An escape.
        ++m_pos;
        if (m_pos == m_body.size()) {
            return std::unexpected(error_here(std::string(k_eof_string)));
        }
        const char escape = m_body[m_pos];
        switch (escape) {
        case '"':
            out.push_back('"');
            break;
        case '\\':
            out.push_back('\\');
            break;
        case '/':
            out.push_back('/');
            break;
        case 'b':
            out.push_back('\b');
            break;
        case 'f':
            out.push_back('\f');
            break;
        case 'n':
            out.push_back('\n');
            break;
        case 'r':
            out.push_back('\r');
            break;
        case 't':
            out.push_back('\t');
            break;
        case 'u': {
            const std::size_t escape_start = m_pos - 1;
            ++m_pos;
            std::uint32_t code = 0;
            if (auto status = read_hex4(code); !status) {
                return std::unexpected(std::move(status).error());
            }
            if (code >= 0xDC00 && code <= 0xDFFF) {
                return std::unexpected(
                    error_at(escape_start, "lone trailing surrogate in hex escape"));
            }
            if (code >= 0xD800 && code <= 0xDBFF) {
                for (const char expected : {'\\', 'u'}) {
                    const std::size_t at = m_pos + (expected == 'u' ? 1 : 0);
                    if (at >= m_body.size()) {
                        return std::unexpected(error_at(at, std::string(k_eof_string)));
                    }
                    if (m_body[at] != expected) {
                        return std::unexpected(error_here("lone leading surrogate in hex escape"));
                    }
                }
                const std::size_t second_start = m_pos;
                m_pos += 2;
                std::uint32_t low = 0;
                if (auto status = read_hex4(low); !status) {
                    return std::unexpected(std::move(status).error());
                }
                if (low < 0xDC00 || low > 0xDFFF) {
                    return std::unexpected(error_at(second_start, "invalid unicode code point"));
                }
                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            }
            append_utf8(out, code);
            continue; // m_pos already past the escape
        }
        default:
            return std::unexpected(error_here("invalid escape"));
        }
        ++m_pos;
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
    if (auto status = need_digit(); !status) {
        return std::unexpected(std::move(status).error());
    }
    const std::size_t digits_start = m_pos;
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
    if (m_pos < m_body.size() && m_body[m_pos] == '.') {
        number.is_integer = false;
        ++m_pos;
        if (auto status = need_digit(); !status) {
            return std::unexpected(std::move(status).error());
        }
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
        if (auto status = need_digit(); !status) {
            return std::unexpected(std::move(status).error());
        }
        while (m_pos < m_body.size() && is_digit(m_body[m_pos])) {
            ++m_pos;
        }
    }
    number.text = m_body.substr(start, m_pos - start);
    if (number.is_integer) {
        std::uint64_t magnitude = 0;
        const char* first = m_body.data() + digits_start;
        const char* last = m_body.data() + digits_end;
        if (std::from_chars(first, last, magnitude).ec == std::errc{}) {
            number.magnitude = magnitude;
        }
        return number;
    }
    double value = 0.0;
    const auto result = std::from_chars(number.text.data(), number.text.data() + number.text.size(),
                                        value, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range) {
        if (decimal_magnitude(number.text) > 0) {
            return std::unexpected(error_at(start, "number out of range"));
        }
        value = number.negative ? -0.0 : 0.0;
    } else if (result.ec != std::errc{} || !std::isfinite(value)) {
        return std::unexpected(error_at(start, "number out of range"));
    }
    number.floating = value;
    return number;
}

ReadStatus Reader::enter_container() {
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

ReadResult<bool> Reader::next_element(bool first) {
    auto c = peek();
    m_token = m_pos;
    if (!c) {
        return std::unexpected(error_here(std::string(k_eof_list)));
    }
    if (*c == ']') {
        ++m_pos;
        --m_depth;
        return false;
    }
    if (first) {
        return true;
    }
    if (*c != ',') {
        return std::unexpected(error_here("expected `,` or `]`"));
    }
    ++m_pos;
    c = peek();
    if (!c) {
        return std::unexpected(error_here(std::string(k_eof_value)));
    }
    if (*c == ']') {
        return std::unexpected(error_here("trailing comma"));
    }
    return true;
}

ReadResult<bool> Reader::next_member(bool first) {
    auto c = peek();
    m_token = m_pos;
    if (!c) {
        return std::unexpected(error_here(std::string(k_eof_object)));
    }
    if (*c == '}') {
        ++m_pos;
        --m_depth;
        return false;
    }
    if (!first) {
        if (*c != ',') {
            return std::unexpected(error_here("expected `,` or `}`"));
        }
        ++m_pos;
        c = peek();
        if (!c) {
            return std::unexpected(error_here(std::string(k_eof_object)));
        }
        if (*c == '}') {
            return std::unexpected(error_here("trailing comma"));
        }
    }
    if (*c != '"') {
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
    const auto c = peek();
    m_token = m_pos;
    if (!c) {
        return std::unexpected(error_here(std::string(close == ']' ? k_eof_list : k_eof_object)));
    }
    if (*c != close) {
        return std::unexpected(error_here(std::string(otherwise)));
    }
    ++m_pos;
    --m_depth;
    return {};
}

ReadStatus Reader::skip_value() {
    const auto c = peek();
    if (!c) {
        return std::unexpected(error_here(std::string(k_eof_value)));
    }
    switch (*c) {
    case '"': {
        auto text = read_string();
        if (!text) {
            return std::unexpected(std::move(text).error());
        }
        return {};
    }
    case 't':
    case 'f': {
        auto value = read_bool();
        if (!value) {
            return std::unexpected(std::move(value).error());
        }
        return {};
    }
    case 'n':
        return read_null();
    case '[': {
        if (auto status = begin_array(); !status) {
            return status;
        }
        for (bool first = true;; first = false) {
            auto more = next_element(first);
            if (!more) {
                return std::unexpected(std::move(more).error());
            }
            if (!*more) {
                return {};
            }
            if (auto status = skip_value(); !status) {
                return status;
            }
        }
    }
    case '{': {
        if (auto status = begin_object(); !status) {
            return status;
        }
        for (bool first = true;; first = false) {
            auto more = next_member(first);
            if (!more) {
                return std::unexpected(std::move(more).error());
            }
            if (!*more) {
                return {};
            }
            if (auto key = read_string(); !key) {
                return std::unexpected(std::move(key).error());
            }
            if (auto status = read_colon(); !status) {
                return status;
            }
            if (auto status = skip_value(); !status) {
                return status;
            }
        }
    }
    default:
        if (*c == '-' || is_digit(*c)) {
            auto number = read_number();
            if (!number) {
                return std::unexpected(std::move(number).error());
            }
            return {};
        }
        return std::unexpected(error_here("expected value"));
    }
}

ReadResult<std::string> Reader::describe_value() {
    const auto c = peek();
    if (!c) {
        return std::unexpected(error_here(std::string(k_eof_value)));
    }
    switch (*c) {
    case '"': {
        auto text = read_string();
        if (!text) {
            return std::unexpected(std::move(text).error());
        }
        return fmt::format("string \"{}\"", platform::excerpt(*text, k_shown_bytes));
    }
    case 't':
    case 'f': {
        auto value = read_bool();
        if (!value) {
            return std::unexpected(std::move(value).error());
        }
        return fmt::format("boolean `{}`", *value ? "true" : "false");
    }
    case 'n': {
        if (auto status = read_null(); !status) {
            return std::unexpected(std::move(status).error());
        }
        return std::string("null");
    }
    case '[':
        return std::string("sequence");
    case '{':
        return std::string("map");
    default:
        if (*c == '-' || is_digit(*c)) {
            auto number = read_number();
            if (!number) {
                return std::unexpected(std::move(number).error());
            }
            return number->describe();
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
