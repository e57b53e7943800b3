#include "net/http/http_client.hpp"
#include "net/http/text_decoding.hpp"

#include "http_test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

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

void PrintTo(const DecodeCase& c, std::ostream* os) {
    *os << c.name;
}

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
    {"GbkLabelDecodesFourByteGb18030", "text/plain; charset=gbk", "\x81\x30\x81\x30", "\xC2\x80"},
    {"GbkLabelDecodesTwoByteGbk", "text/plain; charset=GB2312", "\xC4\xE3", "\xE4\xBD\xA0"},
    {"Iso885916", "text/plain; charset=iso-8859-16", "\xA1", "\xC4\x84"},
    {"Koi8U", "text/plain; charset=koi8-u", "\xAE", "\xD1\x9E"},
    {"Windows874UnmappedByte", "text/plain; charset=windows-874", "a\xDB", "a\xEF\xBF\xBD"},
    {"Windows1255", "text/plain; charset=windows-1255", "\xCA", "\xD6\xBA"},
    {"Iso88598ISharesIso88598", "text/plain; charset=logical", "\xE0", "\xD7\x90"},
    {"Ibm866", "text/plain; charset=cp866", "\x80\xFF", "\xD0\x90\xC2\xA0"},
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

// The GBK labels decode with the gb18030 decoder, four-byte sequences included.
TEST(DecodeTextGbk, EveryGbkLabelUsesGb18030) {
    for (const std::string label : {"gbk", "gb2312", "chinese", "csgb2312", "csiso58gb231280",
                                    "iso-ir-58", "x-gbk", "gb_2312", "gb_2312-80"}) {
        EXPECT_EQ(decode_text("text/plain; charset=" + label, "\x81\x30\x81\x30"), "\xC2\x80")
            << label;
    }
}

std::string utf8_of(char32_t cp) {
    std::string out;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

const std::filesystem::path k_index_dir =
    std::filesystem::path(VELMORA_SOURCE_DIR) / "data/encoding";

// Each single-byte encoding the build makes a table for, named as its index file and label.
const std::vector<std::string> k_single_byte_encodings = {
    "ibm866",       "iso-8859-2",   "iso-8859-3",    "iso-8859-4",   "iso-8859-5",   "iso-8859-6",
    "iso-8859-7",   "iso-8859-8",   "iso-8859-10",   "iso-8859-13",  "iso-8859-14",  "iso-8859-15",
    "iso-8859-16",  "koi8-r",       "koi8-u",        "macintosh",    "windows-874",  "windows-1250",
    "windows-1251", "windows-1252", "windows-1253",  "windows-1254", "windows-1255", "windows-1256",
    "windows-1257", "windows-1258", "x-mac-cyrillic"};

// Pointer -> code point, read from the copied index file with a parser of its own.
std::map<int, char32_t> read_index(const std::string& encoding) {
    std::ifstream in(k_index_dir / ("index-" + encoding + ".txt"));
    std::map<int, char32_t> index;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line.front() == '#') {
            continue;
        }
        std::istringstream fields(line);
        int pointer = 0;
        std::string code_point;
        fields >> pointer >> code_point;
        index[pointer] = static_cast<char32_t>(std::stoul(code_point, nullptr, 16));
    }
    return index;
}

class SingleByteIndex : public ::testing::TestWithParam<std::string> {};

TEST_P(SingleByteIndex, EveryByteDecodesAsTheIndexFileSays) {
    const auto index = read_index(GetParam());
    ASSERT_GE(index.size(), 64U) << "index file of " << GetParam() << " unread";
    const std::string content_type = "text/plain; charset=" + GetParam();
    for (int byte = 0; byte < 0x100; ++byte) {
        char32_t expected = static_cast<char32_t>(byte);
        if (byte >= 0x80) {
            const auto found = index.find(byte - 0x80);
            expected = found == index.end() ? U'\uFFFD' : found->second;
        }
        EXPECT_EQ(decode_text(content_type, std::string(1, static_cast<char>(byte))),
                  utf8_of(expected))
            << GetParam() << " byte 0x" << std::hex << byte;
    }
}

INSTANTIATE_TEST_SUITE_P(Encodings, SingleByteIndex, ::testing::ValuesIn(k_single_byte_encodings),
                         [](const auto& info) {
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// Every index file copied into the project is one the tests walk.
TEST(SingleByteIndexFiles, AreAllWalked) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(k_index_dir)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("index-") && name.ends_with(".txt")) {
            found.push_back(name.substr(6, name.size() - 10));
        }
    }
    std::sort(found.begin(), found.end());
    auto expected = k_single_byte_encodings;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);
}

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
