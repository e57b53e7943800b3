/*
 * Builds nlohmann ordered_json values from the Reader's token reads. read_value looks at the next
 * character and reads a string, boolean, null, array, object or number, recursing for nested
 * items. parse_value runs read_document over a whole body with this value type. Integers that fit
 * in 64 bits stay exact, and objects keep the order in which keys first appear.
 */
#include "json/parse_value.hpp"

#include "json/record_reader.hpp"

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <string>
#include <unordered_map>

namespace velmora::json {

namespace {

ReadResult<nlohmann::ordered_json> number_value(Reader& reader) {
    const std::size_t start = reader.offset();
    const Number number = VELMORA_TRY(reader.read_number());
    // Non-integers take the reader's floating value unchanged.
    if (!number.is_integer) {
        return nlohmann::ordered_json(number.floating);
    }
    // 2^63 is the magnitude of the int64 minimum; negating it as a positive int64 would overflow,
    // so "-9223372036854775808" is matched exactly and mapped to the minimum.
    constexpr std::uint64_t k_most_negative = std::uint64_t{1} << 63;
    // With no magnitude, or a negative magnitude above 2^63 such as "-9223372036854775809",
    // control falls through to the double conversion below.
    if (number.magnitude) {
        if (!number.negative) {
            return nlohmann::ordered_json(*number.magnitude);
        }
        if (*number.magnitude < k_most_negative) {
            return nlohmann::ordered_json(-static_cast<std::int64_t>(*number.magnitude));
        }
        if (*number.magnitude == k_most_negative) {
            return nlohmann::ordered_json(std::numeric_limits<std::int64_t>::min());
        }
    }
    // Integers beyond 64 bits are kept as the nearest double.
    double value = 0.0;
    const auto text = number.text;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars reports an error for text beyond the range of a double, such as an integer of
    // several hundred digits; it becomes an error at the number's start.
    if (result.ec != std::errc{}) {
        return std::unexpected(reader.error_at(start, "number out of range"));
    }
    return nlohmann::ordered_json(value);
}

// ordered_json finds a key by a linear search, so members are appended to its vector directly
// and repeated keys are found here: reading stays linear in the key count. A repeated key keeps
// its first place and takes the last value.
ReadStatus read_object_value(Reader& reader, nlohmann::ordered_json& out) {
    out = nlohmann::ordered_json::object();
    auto& members = out.get_ref<nlohmann::ordered_json::object_t&>();
    std::unordered_map<std::string, std::size_t> positions;
    return reader.read_object([&](std::string key, std::size_t) -> ReadStatus {
        VELMORA_TRY(reader.read_colon());
        nlohmann::ordered_json item;
        VELMORA_TRY(read_value(reader, item));
        // Example: {"a":1,"b":2,"a":3} yields a:3 then b:2, since the second "a" finds position 0
        // and overwrites that member's value.
        const auto [position, added] = positions.try_emplace(key, members.size());
        if (added) {
            // The underlying vector's emplace_back is called directly, skipping ordered_json's own
            // key search, since duplicates were already found through the map.
            members.Container::emplace_back(std::move(key), std::move(item));
        } else {
            std::next(members.begin(), static_cast<std::ptrdiff_t>(position->second))->second =
                std::move(item);
        }
        return {};
    });
}

} // namespace

ReadStatus read_value(Reader& reader, nlohmann::ordered_json& out) {
    const auto c = reader.peek();
    if (!c) {
        return std::unexpected(reader.error_at(reader.offset(), "EOF while parsing a value"));
    }
    switch (*c) {
    case '"':
        out = VELMORA_TRY(reader.read_string());
        return {};
    case 't':
    case 'f':
        out = VELMORA_TRY(reader.read_bool());
        return {};
    case 'n':
        // The value is set before read_null checks the literal; on failure the returned error is
        // what the caller acts on.
        out = nullptr;
        return reader.read_null();
    case '[':
        out = nlohmann::ordered_json::array();
        return reader.read_array([&]() -> ReadStatus {
            nlohmann::ordered_json item;
            VELMORA_TRY(read_value(reader, item));
            out.push_back(std::move(item));
            return {};
        });
    case '{':
        return read_object_value(reader, out);
    default:
        // Any other leading character, such as "+" or ".", is rejected as "expected value".
        if (*c == '-' || (*c >= '0' && *c <= '9')) {
            out = VELMORA_TRY(number_value(reader));
            return {};
        }
        return std::unexpected(reader.error_at(reader.offset(), "expected value"));
    }
}

std::expected<nlohmann::ordered_json, ReadError> parse_value(std::string_view body) {
    return read_document<nlohmann::ordered_json>(body);
}

} // namespace velmora::json
