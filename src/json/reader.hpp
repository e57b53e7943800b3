#pragma once

#include "result.hpp"
#include "json/read_error.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::json {

// The most of a text from the body that a failure message quotes.
inline constexpr std::size_t k_shown_bytes = 1024;

// A value or a reading failure with its position.
template <class T> using ReadResult = std::expected<T, ReadError>;

// Success or a reading failure with its position.
using ReadStatus = std::expected<void, ReadError>;

// A JSON number as read: an integer (with its magnitude when it fits 64 bits) or a finite
// floating-point value, with the literal text.
struct Number {
    bool is_integer = true;
    bool negative = false;
    std::optional<std::uint64_t> magnitude; // integers only; none when beyond 64 bits
    double floating = 0.0;                  // fractions and exponents only
    std::string_view text;

    // How a failure names the number: "integer `5`" or "floating point `7.0`".
    std::string describe() const;
};

// A pull reader over one JSON body: callers ask for the next token or value and get it or a
// failure at the byte where the problem was found. Nesting of arrays and objects is counted
// across all calls; the 128th nested container fails.
class Reader {
  public:
    static constexpr std::size_t k_max_depth = 127;

    explicit Reader(std::string_view body) : m_body(body) {}

    // Skips whitespace; gives the next byte without consuming it, or none at the end.
    std::optional<char> peek();

    // Offset of the next unread byte; after peek() it is where the next token starts.
    std::size_t offset() const { return m_pos; }

    // Offset of the last bracket or comma consumed by next_element/next_member/end_container.
    std::size_t token_offset() const { return m_token; }

    // A failure with the line and column of the byte at `offset` (the end of the body allowed).
    ReadError error_at(std::size_t offset, std::string message) const;

    // Reads a string token (the next token must start with '"'), escapes decoded, checked to be
    // valid UTF-8.
    ReadResult<std::string> read_string();
    // Reads a number token (the next token must start with '-' or a digit).
    ReadResult<Number> read_number();
    // Reads `true` or `false` (the next token must start with 't' or 'f').
    ReadResult<bool> read_bool();
    // Reads `null` (the next token must start with 'n').
    ReadStatus read_null();

    // Reads and checks one whole value of any kind and drops it.
    ReadStatus skip_value();
    // Reads the next value as far as needed to describe it in an "invalid type" failure:
    // null, boolean `true`, integer `5`, floating point `7.0`, string "abc", sequence, map.
    ReadResult<std::string> describe_value();

    // Consumes '[' (the next token must be one), counting one nesting level.
    ReadStatus begin_array();
    // Before each element: true when an element follows, false after consuming the closing
    // ']'. `first` is true before the first element only.
    ReadResult<bool> next_element(bool first);
    // Consumes '{' (the next token must be one), counting one nesting level.
    ReadStatus begin_object();
    // Before each member: true when a key string follows, false after consuming the closing
    // '}'. `first` is true before the first member only.
    ReadResult<bool> next_member(bool first);
    // Consumes the ':' between a key and its value.
    ReadStatus read_colon();

    // Reads a whole array (the next token must be '['), calling `read_element()` to read each
    // element.
    template <class ReadElement> ReadStatus read_array(ReadElement&& read_element);
    // Reads a whole object (the next token must be '{'): reads each key and calls
    // `read_member(key, key_offset)`, which reads the ':' and the value.
    template <class ReadMember> ReadStatus read_object(ReadMember&& read_member);
    // Consumes `close` (']' or '}') ending the current container; any other byte fails with
    // `otherwise`.
    ReadStatus end_container(char close, std::string_view otherwise);

    // After the top-level value: only whitespace may follow ("trailing characters").
    ReadStatus finish();

  private:
    ReadError error_here(std::string message) const { return error_at(m_pos, std::move(message)); }
    ReadStatus enter_container();
    // Consumes the closing bracket at the next byte.
    void leave_container() {
        ++m_pos;
        --m_depth;
    }
    // Before an array element or object member (`close` tells which): true when one follows,
    // false after consuming `close`; every item but the first needs a comma before it.
    ReadResult<bool> next_item(bool first, char close);
    ReadStatus read_literal(std::string_view word);
    ReadResult<std::uint32_t> read_hex4();
    // Copies the multi-byte UTF-8 sequence at the next byte.
    ReadStatus read_utf8_sequence(std::string& out);
    // Decodes the escape that starts at the next byte (a backslash).
    ReadStatus read_escape(std::string& out);
    // Decodes a 'u' escape of four hex digits (the next byte is the 'u'), with the second half
    // of a surrogate pair.
    ReadStatus read_unicode_escape(std::string& out);
    // The 'u' escape that must follow a leading surrogate, combined with it.
    ReadResult<std::uint32_t> read_trailing_surrogate(std::uint32_t leading);

    std::string_view m_body;
    std::size_t m_pos = 0;
    std::size_t m_token = 0;
    std::size_t m_depth = 0;
};

template <class ReadElement> ReadStatus Reader::read_array(ReadElement&& read_element) {
    VELMORA_TRY(begin_array());
    for (bool first = true;; first = false) {
        if (!VELMORA_TRY(next_element(first))) {
            return {};
        }
        VELMORA_TRY(read_element());
    }
}

template <class ReadMember> ReadStatus Reader::read_object(ReadMember&& read_member) {
    VELMORA_TRY(begin_object());
    for (bool first = true;; first = false) {
        if (!VELMORA_TRY(next_member(first))) {
            return {};
        }
        const std::size_t key_offset = offset();
        std::string key = VELMORA_TRY(read_string());
        VELMORA_TRY(read_member(std::move(key), key_offset));
    }
}

} // namespace velmora::json
