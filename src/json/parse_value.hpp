#pragma once

#include "json/read_error.hpp"

#include <nlohmann/json.hpp>

#include <expected>
#include <string_view>

namespace velmora::json {

// Reads a whole body (UTF-8 JSON text) as one JSON value whose objects keep their keys in
// document order. Same rules and positions as the record reader: whitespace only after the
// value, at most 127 nested arrays and objects, malformed or invalid UTF-8 text fails. A key
// given twice keeps its first position and its last value.
std::expected<nlohmann::ordered_json, ReadError> parse_value(std::string_view body);

} // namespace velmora::json
