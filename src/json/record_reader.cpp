#include "json/record_reader.hpp"

#include <fmt/format.h>

#include <bitset>
#include <limits>

namespace velmora::json {

ReadStatus fail_invalid_type(Reader& reader, std::string_view expected) {
    reader.peek();
    const std::size_t start = reader.offset();
    auto found = reader.describe_value();
    if (!found) {
        return std::unexpected(std::move(found).error());
    }
    return std::unexpected(
        reader.error_at(start, fmt::format("invalid type: {}, expected {}", *found, expected)));
}

ReadStatus read_value(Reader& reader, std::string& out) {
    if (reader.peek() != '"') {
        return fail_invalid_type(reader, "a string");
    }
    auto text = reader.read_string();
    if (!text) {
        return std::unexpected(std::move(text).error());
    }
    out = std::move(*text);
    return {};
}

ReadStatus read_value(Reader& reader, bool& out) {
    const auto c = reader.peek();
    if (c != 't' && c != 'f') {
        return fail_invalid_type(reader, "a boolean");
    }
    auto value = reader.read_bool();
    if (!value) {
        return std::unexpected(std::move(value).error());
    }
    out = *value;
    return {};
}

namespace {

// Reads an integer field between `min` and `max` (both within 64 bits).
ReadResult<std::int64_t> read_integer(Reader& reader, std::int64_t min, std::int64_t max,
                                      std::string_view expected) {
    const auto c = reader.peek();
    if (!c || !(*c == '-' || (*c >= '0' && *c <= '9'))) {
        return std::unexpected(fail_invalid_type(reader, expected).error());
    }
    const std::size_t start = reader.offset();
    auto number = reader.read_number();
    if (!number) {
        return std::unexpected(std::move(number).error());
    }
    if (!number->is_integer) {
        return std::unexpected(reader.error_at(
            start, fmt::format("invalid type: {}, expected {}", number->describe(), expected)));
    }
    if (number->magnitude && *number->magnitude <= std::uint64_t{1} << 62) {
        const auto magnitude = static_cast<std::int64_t>(*number->magnitude);
        const std::int64_t value = number->negative ? -magnitude : magnitude;
        if (value >= min && value <= max) {
            return value;
        }
    }
    return std::unexpected(reader.error_at(
        start, fmt::format("invalid value: {}, expected {}", number->describe(), expected)));
}

} // namespace

ReadStatus read_value(Reader& reader, std::uint32_t& out) {
    auto value = read_integer(reader, 0, std::numeric_limits<std::uint32_t>::max(), "u32");
    if (!value) {
        return std::unexpected(std::move(value).error());
    }
    out = static_cast<std::uint32_t>(*value);
    return {};
}

ReadStatus read_value(Reader& reader, std::int32_t& out) {
    auto value = read_integer(reader, std::numeric_limits<std::int32_t>::min(),
                              std::numeric_limits<std::int32_t>::max(), "i32");
    if (!value) {
        return std::unexpected(std::move(value).error());
    }
    out = static_cast<std::int32_t>(*value);
    return {};
}

ReadStatus read_value(Reader& reader, DateTimeUtc& out) {
    if (reader.peek() != '"') {
        return fail_invalid_type(reader, "an RFC 3339 formatted date and time string");
    }
    const std::size_t start = reader.offset();
    auto text = reader.read_string();
    if (!text) {
        return std::unexpected(std::move(text).error());
    }
    auto time = parse_rfc3339(*text);
    if (!time) {
        return std::unexpected(reader.error_at(start, std::move(time).error()));
    }
    out = *time;
    return {};
}

ReadStatus read_record_fields(Reader& reader, const RecordShape& shape, FieldReader read_field,
                              void* context) {
    const auto c = reader.peek();
    if (c == '[') {
        if (auto status = reader.begin_array(); !status) {
            return status;
        }
        for (std::size_t index = 0; index < shape.keys.size(); ++index) {
            auto more = reader.next_element(index == 0);
            if (!more) {
                return std::unexpected(std::move(more).error());
            }
            if (!*more) {
                return std::unexpected(reader.error_at(
                    reader.token_offset(),
                    fmt::format("invalid length {}, expected struct {} with {} elements", index,
                                shape.name, shape.keys.size())));
            }
            if (auto status = read_field(context, reader, index); !status) {
                return status;
            }
        }
        return reader.end_container(']', "trailing characters");
    }
    if (c != '{') {
        return fail_invalid_type(reader, fmt::format("struct {}", shape.name));
    }

    if (auto status = reader.begin_object(); !status) {
        return status;
    }
    std::bitset<64> seen;
    for (bool first = true;; first = false) {
        auto more = reader.next_member(first);
        if (!more) {
            return std::unexpected(std::move(more).error());
        }
        if (!*more) {
            break;
        }
        const std::size_t key_start = reader.offset();
        auto key = reader.read_string();
        if (!key) {
            return std::unexpected(std::move(key).error());
        }
        std::size_t index = 0;
        while (index < shape.keys.size() && shape.keys[index] != *key) {
            ++index;
        }
        const bool known = index < shape.keys.size();
        if (known && seen.test(index)) {
            return std::unexpected(
                reader.error_at(key_start, fmt::format("duplicate field `{}`", *key)));
        }
        if (auto status = reader.read_colon(); !status) {
            return status;
        }
        if (!known) {
            if (auto status = reader.skip_value(); !status) {
                return status;
            }
            continue;
        }
        seen.set(index);
        if (auto status = read_field(context, reader, index); !status) {
            return status;
        }
    }
    for (std::size_t index = 0; index < shape.keys.size(); ++index) {
        if (!seen.test(index) && !shape.optional[index]) {
            return std::unexpected(reader.error_at(
                reader.token_offset(), fmt::format("missing field `{}`", shape.keys[index])));
        }
    }
    return {};
}

} // namespace velmora::json
