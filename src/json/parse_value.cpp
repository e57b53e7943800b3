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
    auto number = reader.read_number();
    if (!number) {
        return std::unexpected(std::move(number).error());
    }
    if (!number->is_integer) {
        return nlohmann::ordered_json(number->floating);
    }
    constexpr std::uint64_t k_most_negative = std::uint64_t{1} << 63;
    if (number->magnitude) {
        if (!number->negative) {
            return nlohmann::ordered_json(*number->magnitude);
        }
        if (*number->magnitude < k_most_negative) {
            return nlohmann::ordered_json(-static_cast<std::int64_t>(*number->magnitude));
        }
        if (*number->magnitude == k_most_negative) {
            return nlohmann::ordered_json(std::numeric_limits<std::int64_t>::min());
        }
    }
    // Integers beyond 64 bits are kept as the nearest double.
    double value = 0.0;
    const auto text = number->text;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc{}) {
        return std::unexpected(reader.error_at(start, "number out of range"));
    }
    return nlohmann::ordered_json(value);
}

} // namespace

ReadStatus read_value(Reader& reader, nlohmann::ordered_json& out) {
    const auto c = reader.peek();
    if (!c) {
        return std::unexpected(reader.error_at(reader.offset(), "EOF while parsing a value"));
    }
    switch (*c) {
    case '"': {
        auto text = reader.read_string();
        if (!text) {
            return std::unexpected(std::move(text).error());
        }
        out = std::move(*text);
        return {};
    }
    case 't':
    case 'f': {
        auto value = reader.read_bool();
        if (!value) {
            return std::unexpected(std::move(value).error());
        }
        out = *value;
        return {};
    }
    case 'n':
        out = nullptr;
        return reader.read_null();
    case '[': {
        if (auto status = reader.begin_array(); !status) {
            return status;
        }
        out = nlohmann::ordered_json::array();
        for (bool first = true;; first = false) {
            auto more = reader.next_element(first);
            if (!more) {
                return std::unexpected(std::move(more).error());
            }
            if (!*more) {
                return {};
            }
            nlohmann::ordered_json item;
            if (auto status = read_value(reader, item); !status) {
                return status;
            }
            out.push_back(std::move(item));
        }
    }
    case '{': {
        if (auto status = reader.begin_object(); !status) {
            return status;
        }
        out = nlohmann::ordered_json::object();
        // ordered_json finds a key by a linear search, so members are appended to its vector
        // directly and repeated keys are found here: reading stays linear in the key count.
        auto& members = out.get_ref<nlohmann::ordered_json::object_t&>();
        std::unordered_map<std::string, std::size_t> positions;
        for (bool first = true;; first = false) {
            auto more = reader.next_member(first);
            if (!more) {
                return std::unexpected(std::move(more).error());
            }
            if (!*more) {
                return {};
            }
            auto key = reader.read_string();
            if (!key) {
                return std::unexpected(std::move(key).error());
            }
            if (auto status = reader.read_colon(); !status) {
                return status;
            }
            nlohmann::ordered_json item;
            if (auto status = read_value(reader, item); !status) {
                return status;
            }
            // A repeated key keeps its first place and takes the last value.
            const auto [position, added] = positions.try_emplace(*key, members.size());
            if (added) {
                members.Container::emplace_back(std::move(*key), std::move(item));
            } else {
                std::next(members.begin(), static_cast<std::ptrdiff_t>(position->second))->second =
                    std::move(item);
            }
        }
    }
    default: {
        if (*c == '-' || (*c >= '0' && *c <= '9')) {
            auto value = number_value(reader);
            if (!value) {
                return std::unexpected(std::move(value).error());
            }
            out = std::move(*value);
            return {};
        }
        return std::unexpected(reader.error_at(reader.offset(), "expected value"));
    }
    }
}

std::expected<nlohmann::ordered_json, ReadError> parse_value(std::string_view body) {
    return read_document<nlohmann::ordered_json>(body);
}

} // namespace velmora::json
