/*
 * Tests parse_value, a JSON reader that returns either a value that keeps key order or a ReadError
 * holding a message, a line and a column. A parameterised table pins the exact message and
 * position for each malformed body. Further tests cover key order and repeated keys, string and
 * escape decoding, which kind each number becomes, a nesting limit of 127 levels counted per path,
 * speed on a very large object, and huge inputs. A final test checks how describe_read_error
 * formats an error with and without a position.
 */
#include "support/json_printers.hpp"
#include "json/parse_value.hpp"
#include "json/read_error.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <iterator>
#include <limits>
#include <string>

namespace velmora::json {
namespace {

using namespace std::string_literals;

// One malformed body and the exact ReadError it must produce, compared on message, line and column
// together.
struct MalformedCase {
    std::string name;
    std::string body;
    ReadError expected;
};

// Prints only the name, so gtest output shows a readable label rather than bodies holding raw
// control or non-UTF-8 bytes.
void PrintTo(const MalformedCase& c, std::ostream* out) {
    *out << c.name;
}

class MalformedBody : public testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedBody, FailsWithMessageAndPosition) {
    const auto& c = GetParam();
    const auto value = parse_value(c.body);
    // The streamed dump is evaluated only when the assertion fails, which is exactly when a value
    // was read, so dereferencing is valid there.
    ASSERT_FALSE(value.has_value()) << "read: " << value->dump();
    EXPECT_EQ(value.error(), c.expected);
}

// Positions: the column of the byte where the problem shows, or one past the last byte when
// the body ends too early.
INSTANTIATE_TEST_SUITE_P(
    Reader, MalformedBody,
    testing::Values(
        MalformedCase{"empty", "", {"EOF while parsing a value", 1, 1}},
        MalformedCase{"only_whitespace", " \t\r", {"EOF while parsing a value", 1, 4}},
        MalformedCase{"open_list", "[", {"EOF while parsing a list", 1, 2}},
        MalformedCase{"open_list_after_value", "[1", {"EOF while parsing a list", 1, 3}},
        MalformedCase{"missing_comma", "[1 2]", {"expected `,` or `]`", 1, 4}},
        MalformedCase{"list_trailing_comma", "[1,]", {"trailing comma", 1, 4}},
        MalformedCase{"open_object", "{", {"EOF while parsing an object", 1, 2}},
        MalformedCase{"object_after_key", "{\"a\"", {"EOF while parsing an object", 1, 5}},
        MalformedCase{"missing_colon", "{\"a\" 1}", {"expected `:`", 1, 6}},
        MalformedCase{"missing_member_comma", "{\"a\":1 \"b\":2}", {"expected `,` or `}`", 1, 8}},
        MalformedCase{"number_key", "{1:2}", {"key must be a string", 1, 2}},
        MalformedCase{"object_trailing_comma", "{\"a\":1,}", {"trailing comma", 1, 8}},
        MalformedCase{"open_string", "\"abc", {"EOF while parsing a string", 1, 5}},
        MalformedCase{"bad_escape", "\"a\\x\"", {"invalid escape", 1, 4}},
        MalformedCase{"bad_hex_escape", "\"\\u12G4\"", {"invalid escape", 1, 6}},
        MalformedCase{"lone_leading_surrogate",
                      "\"\\uD800\"",
                      {"lone leading surrogate in hex escape", 1, 8}},
        MalformedCase{"surrogate_then_backslash_n",
                      "\"\\uD800\\n\"",
                      {"lone leading surrogate in hex escape", 1, 8}},
        MalformedCase{"surrogate_cut", "\"\\uD800\\", {"EOF while parsing a string", 1, 9}},
        MalformedCase{
            "surrogate_then_letter", "\"\\uD800\\u0041\"", {"invalid unicode code point", 1, 8}},
        MalformedCase{"lone_trailing_surrogate",
                      "\"\\uDC00\"",
                      {"lone trailing surrogate in hex escape", 1, 2}},
        MalformedCase{"raw_tab_in_string",
                      "\"a\tb\"",
                      {"control character (\\u0000-\\u001F) found while parsing a string", 1, 3}},
        MalformedCase{"raw_nul_in_string",
                      "\"a\0b\""s,
                      {"control character (\\u0000-\\u001F) found while parsing a string", 1, 3}},
        MalformedCase{"utf8_bad_lead", "\"\xff\"", {"invalid UTF-8 in string", 1, 2}},
        MalformedCase{"utf8_lone_continuation", "\"a\x80\"", {"invalid UTF-8 in string", 1, 3}},
        MalformedCase{"utf8_cut_by_quote", "\"\xc3\"", {"invalid UTF-8 in string", 1, 2}},
        MalformedCase{"utf8_cut_by_end", "\"\xc3", {"EOF while parsing a string", 1, 3}},
        MalformedCase{"utf8_overlong", "\"\xe0\x80\x80\"", {"invalid UTF-8 in string", 1, 2}},
        MalformedCase{"utf8_surrogate", "\"\xed\xa0\x80\"", {"invalid UTF-8 in string", 1, 2}},
        MalformedCase{"utf8_above_max", "\"\xf4\x90\x80\x80\"", {"invalid UTF-8 in string", 1, 2}},
        MalformedCase{"utf8_in_key", "{\"\xc0\xaf\":1}", {"invalid UTF-8 in string", 1, 3}},
        MalformedCase{"leading_zero", "01", {"invalid number", 1, 2}},
        MalformedCase{"minus_alone", "-", {"EOF while parsing a value", 1, 2}},
        MalformedCase{"minus_letter", "-a", {"invalid number", 1, 2}},
        MalformedCase{"point_at_end", "1.", {"EOF while parsing a value", 1, 3}},
        MalformedCase{"point_then_exponent", "1.e5", {"invalid number", 1, 3}},
        MalformedCase{"exponent_at_end", "1e+", {"EOF while parsing a value", 1, 4}},
        MalformedCase{"exponent_letter", "1ex", {"invalid number", 1, 3}},
        MalformedCase{"float_too_large", "[0, 1e400]", {"number out of range", 1, 5}},
        MalformedCase{
            "negative_float_too_large", "-1.5e99999999999999999999", {"number out of range", 1, 1}},
        MalformedCase{
            "integer_too_large", "1" + std::string(400, '0'), {"number out of range", 1, 1}},
        MalformedCase{"cut_literal", "tru", {"EOF while parsing a value", 1, 4}},
        MalformedCase{"wrong_literal", "trux", {"expected ident", 1, 4}},
        MalformedCase{"wrong_null", "nil", {"expected ident", 1, 2}},
        MalformedCase{"html_page", "<!DOCTYPE html>\n<html></html>", {"expected value", 1, 1}},
        MalformedCase{"byte_order_mark", "\xef\xbb\xbf{}", {"expected value", 1, 1}},
        MalformedCase{"single_quotes", "['a']", {"expected value", 1, 2}},
        MalformedCase{"trailing_value", "[1]x", {"trailing characters", 1, 4}},
        MalformedCase{"trailing_second_value", "{}\n\n  {}", {"trailing characters", 3, 3}},
        MalformedCase{"eof_on_later_line", "[\n1,\n2\n", {"EOF while parsing a list", 4, 1}},
        MalformedCase{"crlf_counts_lf_only", "[\r\n  x]", {"expected value", 2, 3}}),
    [](const auto& info) { return info.param.name; });

// Keys must stay in written order, b before a. The leading space and trailing CRLF count as
// whitespace. The escaped surrogate pair must combine into one UTF-8 character, and the escaped
// slash must become a plain slash.
TEST(ParseValue, KeepsKeyOrderAndDecodesStrings) {
    const auto value = parse_value(
        " {\"b\":1,\"a\":[true,false,null,\"x\\u00e9\\ud83d\\ude00\\/\\\"\\\\\\b\\f\\n\\r\\t\"],"
        "\"c\":{\"z\":1.5,\"y\":-2,\"x\":{}},\"d\":[]}\r\n");
    ASSERT_TRUE(value.has_value()) << value.error();
    // The comparison runs through dump, which escapes quote, backslash and the control escapes
    // again but writes the slash and the non-ASCII bytes raw.
    EXPECT_EQ(value->dump(), "{\"b\":1,\"a\":[true,false,null,\"x\xc3\xa9\xf0\x9f\x98\x80/\\\"\\\\"
                             "\\b\\f\\n\\r\\t\"],\"c\":{\"z\":1.5,\"y\":-2,\"x\":{}},\"d\":[]}");
}

// A repeated key keeps its first position but takes its last value, so "a" stays ahead of "b" and
// holds 3.
TEST(ParseValue, RepeatedKeyKeepsFirstPlaceAndLastValue) {
    const auto value = parse_value(R"({"a":1,"b":2,"a":3})");
    ASSERT_TRUE(value.has_value()) << value.error();
    EXPECT_EQ(value->dump(), R"({"a":3,"b":2})");
}

TEST(ParseValue, RepeatedKeysAmongManyKeepTheirFirstPlaceAndLastValue) {
    // Every key of a large object, then every third key again with a new value, and a nested
    // object whose own repeated key stays inside it.
    constexpr int k_keys = 3000;
    std::string body = "{";
    for (int i = 0; i < k_keys; ++i) {
        body += fmt::format("\"k{}\":{},", i, i);
    }
    // Starting at 2999 and stepping by 3 overwrites k2999, k2996 and so on down to k2, which is
    // 1000 keys. k0 is not reached, so it is repeated separately at the end.
    for (int i = k_keys - 1; i >= 0; i -= 3) {
        body += fmt::format("\"k{}\":\"again {}\",", i, i);
    }
    // "inner" repeats x within itself, and "k0" repeats the very first key with an array, which
    // tests replacement at both ends of the object.
    body += R"("inner":{"x":1,"y":2,"x":3},"k0":[0]})";
    const auto value = parse_value(body);
    ASSERT_TRUE(value.has_value()) << value.error();

    // The expected object is built by assignment, which keeps a key's first place and replaces its
    // value: the same rule the reader must follow.
    nlohmann::ordered_json expected = nlohmann::ordered_json::object();
    for (int i = 0; i < k_keys; ++i) {
        expected[fmt::format("k{}", i)] = i;
    }
    for (int i = k_keys - 1; i >= 0; i -= 3) {
        expected[fmt::format("k{}", i)] = fmt::format("again {}", i);
    }
    expected["inner"] = nlohmann::ordered_json::parse(R"({"x":3,"y":2})");
    expected["k0"] = nlohmann::ordered_json::array({0});
    // The 3000 distinct k keys plus "inner" make 3001 members; the repeats add none.
    EXPECT_EQ(value->size(), k_keys + 1);
    EXPECT_EQ(value->dump(), expected.dump());
}

TEST(ParseValue, ReadsAnObjectOfTwoHundredThousandKeysQuickly) {
    // Key lookups that grow with the object make this take minutes (six under the sanitizers on
    // a busy machine, where it takes five seconds otherwise): the bound lies far from both.
    constexpr int k_keys = 200'000;
    std::string body = "{";
    for (int i = 0; i < k_keys; ++i) {
        // The comma is written before every key but the first, so the body has no trailing comma.
        body += fmt::format("{}\"key{}\":{}", i == 0 ? "" : ",", i, i);
    }
    body += "}";
    const auto start = std::chrono::steady_clock::now();
    const auto value = parse_value(body);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(value.has_value()) << value.error();
    // The sixty-second bound sits between the seconds a per-key constant lookup takes and the
    // minutes a lookup that grows with the object would take.
    EXPECT_LT(elapsed, std::chrono::seconds(60))
        << std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() << " ms";
    ASSERT_EQ(value->size(), k_keys);
    // The first and last keys show that insertion order survives even at this size.
    const auto last = std::prev(value->end());
    EXPECT_EQ(value->begin().key(), "key0");
    EXPECT_EQ(last.key(), fmt::format("key{}", k_keys - 1));
    EXPECT_EQ(last.value().get<int>(), k_keys - 1);
}

TEST(ParseValue, KeepsEscapedNulAndRawUtf8) {
    const auto value = parse_value("\"a\\u0000b \xe2\x82\xac\"");
    ASSERT_TRUE(value.has_value()) << value.error();
    EXPECT_EQ(value->get<std::string>(), "a\0b \xe2\x82\xac"s);
}

// Non-negative integers that fit 64 bits become unsigned, including the unsigned maximum. Negative
// integers down to the signed minimum stay signed integers. One past the unsigned maximum falls
// back to a float. 1e-400 underflows to 0.0 instead of failing, unlike 1e400 in the malformed
// table.
TEST(ParseValue, NumbersKeepTheirKind) {
    const auto value = parse_value("[0, -0, 18446744073709551615, -9223372036854775808, "
                                   "18446744073709551616, 2.5E3, 1e-400, -7]");
    ASSERT_TRUE(value.has_value()) << value.error();
    const auto& list = *value;
    EXPECT_TRUE(list[0].is_number_unsigned());
    EXPECT_EQ(list[1].get<std::int64_t>(), 0);
    EXPECT_TRUE(list[2].is_number_unsigned());
    EXPECT_EQ(list[2].get<std::uint64_t>(), std::numeric_limits<std::uint64_t>::max());
    EXPECT_TRUE(list[3].is_number_integer());
    EXPECT_EQ(list[3].get<std::int64_t>(), std::numeric_limits<std::int64_t>::min());
    EXPECT_TRUE(list[4].is_number_float());
    EXPECT_EQ(list[4].get<double>(), 18446744073709551616.0);
    EXPECT_EQ(list[5].get<double>(), 2500.0);
    EXPECT_EQ(list[6].get<double>(), 0.0);
    EXPECT_EQ(list[7].get<std::int64_t>(), -7);
}

// Writes depth openers, then inner, then depth closers. For objects each level is `{"k":`, so
// inner becomes the value of the deepest key. nested(2, '[', ']', "1") gives "[[1]]".
std::string nested(std::size_t depth, char open, char close, std::string_view inner) {
    std::string body;
    for (std::size_t i = 0; i < depth; ++i) {
        body += open;
        if (open == '{') {
            body += "\"k\":";
        }
    }
    body += inner;
    body.append(depth, close);
    return body;
}

TEST(ParseValue, ReadsHundredTwentySevenLevels) {
    for (const char open : {'[', '{'}) {
        const char close = open == '[' ? ']' : '}';
        // 127 levels parse for both lists and objects, which puts the limit just above this depth.
        const auto value = parse_value(nested(127, open, close, "1"));
        EXPECT_TRUE(value.has_value()) << value.error();
    }
}

TEST(ParseValue, RefusesTheHundredTwentyEighthLevel) {
    const auto arrays = parse_value(nested(128, '[', ']', ""));
    ASSERT_FALSE(arrays.has_value());
    // Column 128 is the 128th '[', the byte that would open the level past the limit.
    EXPECT_EQ(arrays.error(), (ReadError{"recursion limit exceeded", 1, 128}));

    // Each object level is `{"k":`, five bytes.
    const auto objects = parse_value(nested(128, '{', '}', "1"));
    ASSERT_FALSE(objects.has_value());
    // 127 object levels of five bytes each fill columns 1 to 635, so the refused '{' is at column
    // 636.
    EXPECT_EQ(objects.error(), (ReadError{"recursion limit exceeded", 1, 127 * 5 + 1}));
}

TEST(ParseValue, DepthIsCountedPerPathNotPerDocument) {
    // Many siblings of depth 127 each are fine: closing a container gives its level back.
    std::string body = "[";
    for (int i = 0; i < 50; ++i) {
        // Each sibling adds 126 levels inside the outer list, making 127 in all, while the whole
        // body opens about 6300 containers.
        body += (i == 0 ? "" : ",") + nested(126, '[', ']', "0");
    }
    body += "]";
    const auto value = parse_value(body);
    EXPECT_TRUE(value.has_value()) << value.error();
}

TEST(ParseValue, HugeInputsFailWithoutCrashing) {
    const std::string deep(1'000'000, '[');
    const auto value = parse_value(deep);
    ASSERT_FALSE(value.has_value());
    // A million openers fail at the same column 128 as the short case; reading ends at the limit.
    EXPECT_EQ(value.error(), (ReadError{"recursion limit exceeded", 1, 128}));

    // Two hundred thousand sevens after "0." must still parse, and the result must sit within
    // 1e-15 of 7/9.
    const std::string long_number = "0." + std::string(200'000, '7');
    const auto number = parse_value(long_number);
    ASSERT_TRUE(number.has_value()) << number.error();
    EXPECT_NEAR(number->get<double>(), 7.0 / 9.0, 1e-15);

    // An exponent of a hundred thousand nines underflows to 0.0 rather than being rejected.
    const std::string long_exponent = "1e-" + std::string(100'000, '9');
    const auto tiny = parse_value(long_exponent);
    ASSERT_TRUE(tiny.has_value()) << tiny.error();
    EXPECT_EQ(tiny->get<double>(), 0.0);
}

TEST(DescribeReadError, NamesLineAndColumnUnlessThereIsNone) {
    EXPECT_EQ(describe_read_error({"expected value", 3, 14}), "expected value at line 3 column 14");
    // Line and column of zero stand for no position, so only the message is returned.
    EXPECT_EQ(describe_read_error({"out of memory", 0, 0}), "out of memory");
}

} // namespace
} // namespace velmora::json
