#pragma once

#include "json/reader.hpp"
#include "json/rfc3339.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace velmora::json {

// Field kinds. Each reads the next value into `out` or fails with "invalid type: {found},
// expected {kind}" at the value (integers out of range: "invalid value: integer `{}`, ...").
ReadStatus read_value(Reader& reader, std::string& out);   // "a string"
ReadStatus read_value(Reader& reader, bool& out);          // "a boolean"
ReadStatus read_value(Reader& reader, std::uint32_t& out); // "u32"
ReadStatus read_value(Reader& reader, std::int32_t& out);  // "i32"
// Any JSON value, objects keeping their keys in document order.
ReadStatus read_value(Reader& reader, nlohmann::ordered_json& out);
// A string holding an RFC 3339 date-time ("an RFC 3339 formatted date and time string");
// text that does not read fails with the date-time reader's message.
ReadStatus read_value(Reader& reader, DateTimeUtc& out);
// null gives none; anything else is read as T.
template <class T> ReadStatus read_value(Reader& reader, std::optional<T>& out);
// A JSON array of T ("a sequence").
template <class T> ReadStatus read_value(Reader& reader, std::vector<T>& out);

// One declared field of a record: its JSON key and the member it is read into. A member of
// type std::optional is an optional field.
template <class Record, class Member> struct Field {
    std::string_view key;
    Member Record::*member;
};

// Declares a field: field("version", &GameVersion::version).
template <class Record, class Member>
constexpr Field<Record, Member> field(std::string_view key, Member Record::*member) {
    return {key, member};
}

// The shape of a record as the walker sees it: its name and its keys in declaration order.
struct RecordShape {
    std::string_view name;
    std::span<const std::string_view> keys;
    std::span<const bool> optional;
};

// Reads the value of the field at `index` of the shape.
using FieldReader = ReadStatus (*)(void* context, Reader& reader, std::size_t index);

// Reads a record written as an object (keys the shape lacks are read and dropped, a key given
// twice fails with "duplicate field", the first required key absent fails with "missing field")
// or as an array of its values in declaration order ("invalid length" when short, "trailing
// characters" when long). Any other value: "invalid type: {}, expected struct {name}".
ReadStatus read_record_fields(Reader& reader, const RecordShape& shape, FieldReader read_field,
                              void* context);

namespace detail {

template <class T> struct IsOptional : std::false_type {};
template <class T> struct IsOptional<std::optional<T>> : std::true_type {};

template <class Record, class... Members, std::size_t... I>
ReadStatus read_field_at(Reader& reader, Record& out,
                         const std::tuple<Field<Record, Members>...>& fields, std::size_t index,
                         std::index_sequence<I...>) {
    ReadStatus status;
    (void)((index == I ? (status = read_value(reader, out.*(std::get<I>(fields).member)), true)
                       : false) ||
           ...);
    return status;
}

template <class Record, class... Members> struct RecordContext {
    Record* out;
    std::tuple<Field<Record, Members>...> fields;
};

} // namespace detail

// Reads one record of the given name with its fields in declaration order, see
// read_record_fields for the rules.
template <class Record, class... Members>
ReadStatus read_record(Reader& reader, Record& out, std::string_view name,
                       Field<Record, Members>... fields) {
    static_assert(sizeof...(Members) > 0 && sizeof...(Members) <= 64);
    const std::array<std::string_view, sizeof...(Members)> keys{fields.key...};
    const std::array<bool, sizeof...(Members)> optional{detail::IsOptional<Members>::value...};
    using Context = detail::RecordContext<Record, Members...>;
    Context context{&out, {fields...}};
    FieldReader read_field = [](void* raw, Reader& r, std::size_t index) -> ReadStatus {
        auto* ctx = static_cast<Context*>(raw);
        return detail::read_field_at(r, *ctx->out, ctx->fields, index,
                                     std::index_sequence_for<Members...>{});
    };
    return read_record_fields(reader, RecordShape{name, keys, optional}, read_field, &context);
}

template <class T> ReadStatus read_value(Reader& reader, std::optional<T>& out) {
    if (reader.peek() == 'n') {
        out.reset();
        return reader.read_null();
    }
    T value{};
    VELMORA_TRY(read_value(reader, value));
    out = std::move(value);
    return {};
}

// Fails with "invalid type: {found}, expected {expected}" at the next value.
ReadStatus fail_invalid_type(Reader& reader, std::string_view expected);

template <class T> ReadStatus read_value(Reader& reader, std::vector<T>& out) {
    if (reader.peek() != '[') {
        return fail_invalid_type(reader, "a sequence");
    }
    out.clear();
    return reader.read_array([&]() -> ReadStatus {
        T item{};
        VELMORA_TRY(read_value(reader, item));
        out.push_back(std::move(item));
        return {};
    });
}

// Reads a whole body as one T: the value, then only whitespace. Never throws; a failure of
// memory or of a library becomes a failure without a position.
template <class T> ReadResult<T> read_document(std::string_view body) {
    try {
        Reader reader(body);
        T value{};
        VELMORA_TRY(read_value(reader, value));
        VELMORA_TRY(reader.finish());
        return value;
    } catch (const std::exception& e) {
        return std::unexpected(ReadError{e.what(), 0, 0});
    }
}

} // namespace velmora::json
