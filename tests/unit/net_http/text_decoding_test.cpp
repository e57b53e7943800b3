#include "net/http/http_client.hpp"
#include "net/http/text_decoding.hpp"

#include "http_test_support.hpp"

#include <gtest/gtest.h>

#include <string>

namespace velmora::net {
namespace {

using test::HttpTest;
using velmora::testing::FixtureResponse;

struct DecodeCase {
    std::string name;
    std::string content_type;
    std::string body;
    std::string expected; // UTF-8
};

const DecodeCase k_decode_cases[] = {
    {"PlainUtf8", "application/json", "caf\xC3\xA9", "caf\xC3\xA9"},
    {"Utf8BomRemoved", "text/plain; charset=utf-8", "\xEF\xBB\xBFh\xC3\xA9", "h\xC3\xA9"},
    {"Utf8BomWinsOverUtf16Label", "text/plain; charset=utf-16le",
     "\xEF\xBB\xBF"
     "abc",
     "abc"},
    {"Utf16LeBomWinsOverLatin2", "text/plain; charset=iso-8859-2", std::string("\xFF\xFEh\0i\0", 6),
     "hi"},
    {"Utf16BeBomWinsOverUtf8", "text/plain; charset=utf-8", std::string("\xFE\xFF\0h\0i", 6), "hi"},
    {"Iso88591IsWindows1252", "text/plain; charset=ISO-8859-1", "\x80 caf\xE9 \x81",
     "\xE2\x82\xAC caf\xC3\xA9 \xC2\x81"},
    {"Latin1QuotedLabel", "text/plain; charset=\"latin1\"", "\x93q\x94",
     "\xE2\x80\x9Cq\xE2\x80\x9D"},
    {"AsciiLabelIsWindows1252", "text/html; charset=us-ascii", "\x99", "\xE2\x84\xA2"},
    {"UnknownLabelIsUtf8", "text/plain; charset=x-no-such-charset", "caf\xC3\xA9", "caf\xC3\xA9"},
    {"UnparsableContentTypeIsUtf8", "text plain; charset=latin1", "caf\xC3\xA9", "caf\xC3\xA9"},
    {"Koi8R", "text/plain; charset=KOI8-R", "\xD0\xD2\xC9\xD7\xC5\xD4",
     "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
    {"Utf16LeLabel", "text/plain; charset=utf-16", std::string("a\0b\0", 4), "ab"},
    {"MalformedUtf8BecomesReplacement", "text/plain; charset=utf-8", "a\xFF\xC3(b",
     "a\xEF\xBF\xBD\xEF\xBF\xBD(b"},
    {"TruncatedUtf8AtEnd", "text/plain", "ab\xE2\x82", "ab\xEF\xBF\xBD"},
    {"OddUtf16Byte", "text/plain; charset=utf-16le", std::string("a\0b", 3), "a\xEF\xBF\xBD"},
    {"UnpairedSurrogate", "text/plain; charset=utf-16le", std::string("\x00\xD8x\0", 4),
     "\xEF\xBF\xBDx"},
    {"ReplacementEncoding", "text/plain; charset=iso-2022-kr", "anything", "\xEF\xBF\xBD"},
};

class DecodeText : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeText, FollowsTheEncodingStandard) {
    EXPECT_EQ(decode_text(GetParam().content_type, GetParam().body), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, DecodeText, ::testing::ValuesIn(k_decode_cases),
                         [](const auto& info) { return info.param.name; });

class GetText : public HttpTest, public ::testing::WithParamInterface<DecodeCase> {};

TEST_P(GetText, DecodesByTheResponseCharset) {
    server.route("/text", FixtureResponse{200, GetParam().body, GetParam().content_type, {}});
    EXPECT_EQ(get_text(url("/text")), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, GetText, ::testing::ValuesIn(k_decode_cases),
                         [](const auto& info) { return info.param.name; });

struct CharsetCase {
    std::string content_type;
    std::optional<std::string> charset;
};

class CharsetOf : public ::testing::TestWithParam<CharsetCase> {};

TEST_P(CharsetOf, TakesTheParameterOfAWellFormedMediaType) {
    EXPECT_EQ(charset_of(GetParam().content_type), GetParam().charset);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CharsetOf,
    ::testing::Values(CharsetCase{"text/plain; charset=utf-8", "utf-8"},
                      CharsetCase{"text/plain;CHARSET=\"Shift_JIS\";format=flowed", "Shift_JIS"},
                      CharsetCase{"text/plain; format=flowed; charset=koi8-r", "koi8-r"},
                      CharsetCase{"application/json", std::nullopt}, CharsetCase{"", std::nullopt},
                      CharsetCase{"text; charset=utf-8", std::nullopt},
                      CharsetCase{"text/plain; charset", std::nullopt},
                      CharsetCase{"text/plain; charset=\"open", std::nullopt},
                      CharsetCase{"text/plain; charset=caf\xC3\xA9", std::nullopt}));

struct LabelCase {
    std::string label;
    std::optional<std::string> encoding;
};

class EncodingForLabel : public ::testing::TestWithParam<LabelCase> {};

TEST_P(EncodingForLabel, UsesTheWhatwgTable) {
    const auto found = encoding_for_label(GetParam().label);
    EXPECT_EQ(found ? std::optional<std::string>(*found) : std::nullopt, GetParam().encoding);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EncodingForLabel,
    ::testing::Values(LabelCase{"ISO-8859-1", "windows-1252"},
                      LabelCase{" latin1 ", "windows-1252"}, LabelCase{"UTF8", "UTF-8"},
                      LabelCase{"unicode-1-1-utf-8", "UTF-8"}, LabelCase{"ucs-2", "UTF-16LE"},
                      LabelCase{"sjis", "Shift_JIS"}, LabelCase{"iso-8859-9", "windows-1254"},
                      LabelCase{"koi8-ru", "KOI8-U"}, LabelCase{"hz-gb-2312", "replacement"},
                      LabelCase{"utf-32", std::nullopt}, LabelCase{"latin-1", std::nullopt}));

} // namespace
} // namespace velmora::net
