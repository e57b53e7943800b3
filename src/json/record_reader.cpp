/*
 * Turns Reader tokens into typed values and fixed-shape records. The scalar read_value overloads
 * check the next byte first and, when it cannot start the wanted kind, fail with an invalid-type
 * message at the start of the value found. read_record_fields takes a record written as an array
 * of fields in order or as an object keyed by name, and reads each field through a FieldReader
 * callback given the field's index and an opaque context.
 */
#include "json/record_reader.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bitset>
#include <limits>

namespace velmora::json {

// describe_value consumes a scalar to name it, or returns its own reading failure if the scalar is
// malformed; e.g. expecting a string, `5` gives "invalid type: integer `5`, expected a string" at
// the 5.
ReadStatus fail_invalid_type(Reader& reader, std::string_view expected) {
    reader.peek();
    const std::size_t start = reader.offset();
    const std::string found = VELMORA_TRY(reader.describe_value());
    return std::unexpected(
        reader.error_at(start, fmt::format("invalid type: {}, expected {}", found, expected)));
}

ReadStatus read_value(Reader& reader, std::string& out) {
    // At the end of the body peek() gives none, which also goes to fail_invalid_type and becomes
    // an end-of-value failure.
    if (reader.peek() != '"') {
        return fail_invalid_type(reader, "a string");
    }
    out = VELMORA_TRY(reader.read_string());
    return {};
}

ReadStatus read_value(Reader& reader, bool& out) {
    const auto c = reader.peek();
    if (c != 't' && c != 'f') {
        return fail_invalid_type(reader, "a boolean");
    }
    out = VELMORA_TRY(reader.read_bool());
    return {};
}

namespace {

// Reads an integer field between `min` and `max` (both within 64 bits).
ReadResult<std::int64_t> read_integer(Reader& reader, std::int64_t min, std::int64_t max,
                                      std::string_view expected) {
    const auto c = reader.peek();
    if (!c || !(*c == '-' || (*c >= '0' && *c <= '9'))) {
        // fail_invalid_type never succeeds, so its error is taken as it is.
        return std::unexpected(fail_invalid_type(reader, expected).error());
    }
    const std::size_t start = reader.offset();
    const Number number = VELMORA_TRY(reader.read_number());
    if (!number.is_integer) {
        return std::unexpected(reader.error_at(
            start, fmt::format("invalid type: {}, expected {}", number.describe(), expected)));
    }
    // The 2^62 cap lets the magnitude become int64 and be negated without overflow, and it covers
    // both the i32 and u32 ranges; e.g. 4294967296 for u32 gives "invalid value: integer
    // `4294967296`, expected u32".
    if (number.magnitude && *number.magnitude <= std::uint64_t{1} << 62) {
        const auto magnitude = static_cast<std::int64_t>(*number.magnitude);
        const std::int64_t value = number.negative ? -magnitude : magnitude;
        if (value >= min && value <= max) {
            return value;
        }
    }
    return std::unexpected(reader.error_at(
        start, fmt::format("invalid value: {}, expected {}", number.describe(), expected)));
}

} // namespace

ReadStatus read_value(Reader& reader, std::uint32_t& out) {
    out = static_cast<std::uint32_t>(
        VELMORA_TRY(read_integer(reader, 0, std::numeric_limits<std::uint32_t>::max(), "u32")));
    return {};
}

ReadStatus read_value(Reader& reader, std::int32_t& out) {
    out = static_cast<std::int32_t>(
        VELMORA_TRY(read_integer(reader, std::numeric_limits<std::int32_t>::min(),
                                 std::numeric_limits<std::int32_t>::max(), "i32")));
    return {};
}

ReadStatus read_value(Reader& reader, DateTimeUtc& out) {
    if (reader.peek() != '"') {
        return fail_invalid_type(reader, "an RFC 3339 formatted date and time string");
    }
    const std::size_t start = reader.offset();
    const std::string text = VELMORA_TRY(reader.read_string());
    auto time = parse_rfc3339(text);
    if (!time) {
        // The date-time reader's message is placed at the opening quote of the string.
        return std::unexpected(reader.error_at(start, std::move(time).error()));
    }
    out = *time;
    return {};
}

namespace {

ReadStatus read_record_array(Reader& reader, const RecordShape& shape, FieldReader read_field,
                             void* context) {
    VELMORA_TRY(reader.begin_array());
    for (std::size_t index = 0; index < shape.keys.size(); ++index) {
        // Every key, optional or not, needs an element here; for three keys `[1,2]` fails at the
        // ']' with "invalid length 2, expected struct {name} with 3 elements", and a fourth
        // element fails at its comma as trailing characters.
        if (!VELMORA_TRY(reader.next_element(index == 0))) {
            return std::unexpected(reader.error_at(
                reader.token_offset(),
                fmt::format("invalid length {}, expected struct {} with {} elements", index,
                            shape.name, shape.keys.size())));
        }
        VELMORA_TRY(read_field(context, reader, index));
    }
    return reader.end_container(']', "trailing characters");
}

ReadStatus read_record_object(Reader& reader, const RecordShape& shape, FieldReader read_field,
                              void* context) {
    std::bitset<64> seen;
    const auto read_member = [&](const std::string& key, std::size_t key_offset) -> ReadStatus {
        const auto found = std::find(shape.keys.begin(), shape.keys.end(), key);
        const auto index = static_cast<std::size_t>(found - shape.keys.begin());
        const bool known = found != shape.keys.end();
        // Only known keys are tracked, so a repeated unknown key is skipped again, while a
        // repeated known key fails at its second occurrence before the colon is read.
        if (known && seen.test(index)) {
            return std::unexpected(
                reader.error_at(key_offset, fmt::format("duplicate field `{}`", key)));
        }
        VELMORA_TRY(reader.read_colon());
        if (!known) {
            return reader.skip_value();
        }
        seen.set(index);
        return read_field(context, reader, index);
    };
    VELMORA_TRY(reader.read_object(read_member));
    for (std::size_t index = 0; index < shape.keys.size(); ++index) {
        // Checked only after the whole object is read, in declaration order, so the failure names
        // the first absent required key and points at the closing '}'.
        if (!seen.test(index) && !shape.optional[index]) {
            return std::unexpected(reader.error_at(
                reader.token_offset(), fmt::format("missing field `{}`", shape.keys[index])));
        }
    }
    return {};
}

} // namespace

ReadStatus read_record_fields(Reader& reader, const RecordShape& shape, FieldReader read_field,
                              void* context) {
    const auto c = reader.peek();
    if (c == '[') {
        return read_record_array(reader, shape, read_field, context);
    }
    if (c != '{') {
        return fail_invalid_type(reader, fmt::format("struct {}", shape.name));
    }
    return read_record_object(reader, shape, read_field, context);
}

} // namespace velmora::json
