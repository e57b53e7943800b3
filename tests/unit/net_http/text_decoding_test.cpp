/*
 * Checks decode_text against the Encoding Standard's decoders, and checks charset_of and
 * encoding_for_label. Hand-written cases cover the errors and states of each multi-byte decoder.
 * Everything else is derived from the index files under data/encoding, which read_index parses.
 * Each single-byte table is checked byte by byte, each multi-byte index is walked pointer by
 * pointer through bytes computed for it, and the gb18030 ranges index is checked with four-byte
 * sequences. A last test ties the set of index files in that folder to the expected list, so a new
 * file fails until it is listed.
 */
#include "net/http/text_decoding.hpp"

#include "decode_cases.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace velmora::net {
namespace {

using namespace std::string_literals;
using test::DecodeCase;
using test::k_decode_cases;

class DecodeText : public ::testing::TestWithParam<DecodeCase> {};

// Passes each case's content type and body unchanged to decode_text and compares the whole UTF-8
// result.
TEST_P(DecodeText, FollowsTheEncodingStandard) {
    EXPECT_EQ(decode_text(GetParam().content_type, GetParam().body), GetParam().expected);
}

// Instances are named after each case's name field, so those names must be distinct and use only
// characters gtest allows in names.
INSTANTIATE_TEST_SUITE_P(Cases, DecodeText, ::testing::ValuesIn(k_decode_cases),
                         [](const auto& info) { return info.param.name; });

// Byte sequences of the multi-byte decoders whose results the Encoding Standard's decoders fix:
// errors, bytes read again after an error, the state machines, sequences cut off at the end.
struct MultiByteCase {
    std::string name;
    // The charset label; the test appends it to text/plain; charset=, so it also goes through
    // content-type parsing and label lookup.
    std::string label;
    // Raw input bytes. The s suffix on some literals keeps embedded NUL bytes, which would end a
    // plain C string early.
    std::string bytes;
    std::string expected; // UTF-8
};

// Lets gtest print a case by its name instead of dumping its bytes.
void PrintTo(const MultiByteCase& c, std::ostream* os) {
    *os << c.name;
}

// Literals such as the byte escape followed by "A" are split into adjacent strings so the letter
// is not read as part of the hex escape; a hex escape would otherwise swallow every hex digit
// after it.
const MultiByteCase k_multi_byte_cases[] = {
    {"Utf8Overlong", "utf-8", "\xE0\x80\x80", "\uFFFD\uFFFD\uFFFD"},
    {"Utf8OverlongTwoBytes", "utf-8", "\xC0\xAF", "\uFFFD\uFFFD"},
    {"Utf8Surrogate", "utf-8", "\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},
    {"Utf8AboveLastCodePoint", "utf-8", "\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"Utf8FourBytes", "utf-8", "\xF0\x9F\x98\x80", "\U0001F600"},
    {"Utf8CutSequenceIsOneError", "utf-8",
     "\xF0\x9F\x98"
     "A",
     "\uFFFDA"},
    {"Utf8LoneContinuation", "utf-8", "a\x80", "a\uFFFD"},
    {"Utf16BePair", "utf-16be", "\xD8\x3D\xDE\x00"s, "\U0001F600"},
    {"Utf16LePair", "utf-16le", "\x3D\xD8\x00\xDE"s, "\U0001F600"},
    {"Utf16LoneTrailSurrogate", "utf-16le",
     "\x00\xDC"
     "a\x00"s,
     "\uFFFDa"},
    {"Utf16LeadSurrogateThenUnit", "utf-16le",
     "\x3D\xD8"
     "A\x00"s,
     "\uFFFDA"},
    {"Utf16TwoLeadSurrogates", "utf-16le", "\x3D\xD8\x3D\xD8\x00\xDE"s, "\uFFFD\U0001F600"},
    {"Utf16LeadSurrogateAtEnd", "utf-16be",
     "\x00"
     "A\xD8\x3D"s,
     "A\uFFFD"},
    {"Utf16LeadSurrogateAndOddByteAtEnd", "utf-16be", "\xD8\x3D\x00"s, "\uFFFD"},
    {"Utf16BeOddByte", "utf-16be",
     "\x00"
     "A\x00"s,
     "A\uFFFD"},
    {"Gb18030Euro", "gb18030", "\x80", "\u20AC"},
    {"Gb18030BadByte", "gb18030", "a\xFF", "a\uFFFD"},
    {"Gb18030TwoBytes", "gb18030", "\xA8\xBC", "\u1E3F"},
    {"Gb18030LastBmpPointer", "gb18030", "\x84\x31\xA4\x39", "\uFFFF"},
    {"Gb18030PastTheBmpPointers", "gb18030", "\x84\x31\xA5\x30", "\uFFFD"},
    {"Gb18030BeforeTheSupplementaryPointers", "gb18030", "\x8F\x39\xFE\x39", "\uFFFD"},
    {"Gb18030FirstSupplementary", "gb18030", "\x90\x30\x81\x30", "\U00010000"},
    {"Gb18030LastSupplementary", "gb18030", "\xE3\x32\x9A\x35", "\U0010FFFF"},
    {"Gb18030PastTheLastPointer", "gb18030", "\xE3\x32\x9A\x36", "\uFFFD"},
    {"Gb18030PointerOutsideTheRanges", "gb18030", "\x81\x35\xF4\x37", "\uE7C7"},
    {"Gb18030BadFourthByteKeepsSecondAndThird", "gb18030",
     "\x81\x30\x81"
     "A",
     "\uFFFD"
     "0\u4E04"},
    {"Gb18030BadThirdByteKeepsSecond", "gb18030",
     "\x81\x30"
     "A",
     "\uFFFD"
     "0A"},
    {"Gb18030BadSecondByteKeepsAscii", "gb18030",
     "\x81"
     "!",
     "\uFFFD!"},
    {"Gb18030CutFourBytesAreOneError", "gb18030", "a\x81\x30\x81", "a\uFFFD"},
    {"GbkDecodesAsGb18030", "gbk", "\x80\x90\x30\x81\x30", "\u20AC\U00010000"},
    {"Big5CombiningPair8862", "big5", "\x88\x62", "\u00CA\u0304"},
    {"Big5CombiningPair8864", "big5", "\x88\x64", "\u00CA\u030C"},
    {"Big5CombiningPair88A3", "big5", "\x88\xA3", "\u00EA\u0304"},
    {"Big5CombiningPair88A5", "big5", "\x88\xA5", "\u00EA\u030C"},
    {"Big5TwoBytes", "big5", "\xA4\x40", "\u4E00"},
    {"Big5Supplementary", "big5", "\x87\x45", "\U00027267"},
    {"Big5UnmappedPairKeepsAscii", "big5",
     "\x81"
     "A",
     "\uFFFDA"},
    {"Big5BadTrailByteIsEaten", "big5",
     "\xA4\x80"
     "a",
     "\uFFFDa"},
    {"Big5BadByte", "big5", "\x80\xFF", "\uFFFD\uFFFD"},
    {"Big5LeadAtEnd", "big5", "a\xA4", "a\uFFFD"},
    {"EucJpTwoBytes", "euc-jp", "\xA4\xA2", "\u3042"},
    {"EucJpHalfWidthKatakana", "euc-jp", "\x8E\xA6", "\uFF66"},
    {"EucJpJis0212", "euc-jp", "\x8F\xA2\xAF", "\u02D8"},
    {"EucJpBadTrailKeepsAscii", "euc-jp",
     "\xA4"
     "A",
     "\uFFFDA"},
    {"EucJpKatakanaLeadKeepsAscii", "euc-jp",
     "\x8E"
     "A",
     "\uFFFDA"},
    {"EucJpJis0212KeepsAscii", "euc-jp",
     "\x8F\xA2"
     "A\xA4\xA2",
     "\uFFFDA\u3042"},
    {"EucJpCutJis0212AtEnd", "euc-jp", "\x8F\xA2", "\uFFFD"},
    {"EucJpBadByte", "euc-jp", "\xFF", "\uFFFD"},
    {"Iso2022JpJis0208", "iso-2022-jp", "\x1B$B\x24\x22\x1B(Ba", "\u3042a"},
    {"Iso2022JpJis0208Of1978", "iso-2022-jp", "\x1B$@0!", "\u4E9C"},
    {"Iso2022JpRoman", "iso-2022-jp", "\x1B(J\\~a", "\u00A5\u203Ea"},
    {"Iso2022JpKatakana", "iso-2022-jp", "\x1B(I!_", "\uFF61\uFF9F"},
    {"Iso2022JpKatakanaOutOfRange", "iso-2022-jp", "\x1B(I`", "\uFFFD"},
    {"Iso2022JpEscapeFirstIsNoError", "iso-2022-jp", "\x1B(Ba", "a"},
    {"Iso2022JpTwoEscapesInARow", "iso-2022-jp", "\x1B(J\x1B(Ba", "\uFFFDa"},
    {"Iso2022JpUnknownEscapeIsText", "iso-2022-jp", "\x1B(Ca", "\uFFFD(Ca"},
    {"Iso2022JpUnknownEscapeKeepsTheState", "iso-2022-jp", "\x1B(I\x1B(C!",
     "\uFFFD\uFF68\uFF83\uFF61"},
    {"Iso2022JpEscapeThenText", "iso-2022-jp", "\x1Bxa", "\uFFFDxa"},
    {"Iso2022JpEscapeAtEnd", "iso-2022-jp", "a\x1B", "a\uFFFD"},
    {"Iso2022JpHalfEscapeAtEnd", "iso-2022-jp", "a\x1B(", "a\uFFFD("},
    {"Iso2022JpShiftOut", "iso-2022-jp", "a\x0E", "a\uFFFD"},
    {"Iso2022JpEightBitByte", "iso-2022-jp", "\x80", "\uFFFD"},
    {"Iso2022JpEscapeInsidePair", "iso-2022-jp", "\x1B$B\x24\x1B(Ba", "\uFFFDa"},
    {"Iso2022JpCutPairAtEnd", "iso-2022-jp", "\x1B$B\x24", "\uFFFD"},
    {"Iso2022JpNewlineInJis0208", "iso-2022-jp", "\x1B$B\n", "\uFFFD"},
    {"ShiftJisTwoBytes", "shift_jis", "\x82\xA0", "\u3042"},
    {"ShiftJisHalfWidthKatakana", "shift_jis", "\xB1", "\uFF71"},
    {"ShiftJisSingleBytes", "shift_jis", "\x80\xA0\xFD", "\u0080\uFFFD\uFFFD"},
    {"ShiftJisFirstUserDefined", "shift_jis", "\xF0\x40", "\uE000"},
    {"ShiftJisLastUserDefined", "shift_jis", "\xF9\xFC", "\uE757"},
    {"ShiftJisUnmappedPairKeepsAscii", "shift_jis",
     "\x82"
     "A",
     "\uFFFDA"},
    {"ShiftJisBadTrailKeepsAscii", "shift_jis", "\x81\x7F", "\uFFFD\x7F"},
    {"ShiftJisLeadAtEnd", "shift_jis", "a\x82", "a\uFFFD"},
    {"EucKrTwoBytes", "euc-kr", "\xB0\xA1\x81\x41", "\uAC00\uAC02"},
    {"EucKrBadTrailKeepsAscii", "euc-kr", "\x81 ", "\uFFFD "},
    {"EucKrUnmappedPairKeepsAscii", "euc-kr",
     "\xC9"
     "A",
     "\uFFFDA"},
    {"EucKrBadByte", "euc-kr", "\x80\xFF", "\uFFFD\uFFFD"},
    {"EucKrLeadAtEnd", "euc-kr", "a\xB0", "a\uFFFD"},
};

class DecodeMultiByte : public ::testing::TestWithParam<MultiByteCase> {};

TEST_P(DecodeMultiByte, FollowsTheEncodingStandard) {
    // The label is appended as is, without quotes, so the table holds only labels and no header
    // syntax.
    EXPECT_EQ(decode_text("text/plain; charset=" + GetParam().label, GetParam().bytes),
              GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, DecodeMultiByte, ::testing::ValuesIn(k_multi_byte_cases),
                         [](const auto& info) { return info.param.name; });

// The GBK labels decode with the gb18030 decoder, four-byte sequences included.
TEST(DecodeTextGbk, EveryGbkLabelUsesGb18030) {
    // Each literal is copied into a std::string so that the string literal on the next line can be
    // concatenated with operator+.
    for (const std::string label : {"gbk", "gb2312", "chinese", "csgb2312", "csiso58gb231280",
                                    "iso-ir-58", "x-gbk", "gb_2312", "gb_2312-80"}) {
        // By the byte formula in Gb18030Ranges, 81 30 81 30 is pointer 0 and must come out as
        // U+0080, which is C2 80 in UTF-8.
        EXPECT_EQ(decode_text("text/plain; charset=" + label, "\x81\x30\x81\x30"), "\xC2\x80")
            << label;
    }
}

// Encodes one code point as UTF-8 for the expected strings. It checks no range, so surrogates and
// values above U+10FFFF are encoded like any other value.
std::string utf8_of(char32_t cp) {
    std::string out;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        // Three bytes from U+0800 to U+FFFF: U+E000 gives EE 80 80, the first code point the
        // Shift_JIS walk expects for its user-defined pointers.
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        // Four bytes from U+10000 on: 0xF0 carries the top three bits, and each later byte carries
        // six more.
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

// The index files are found through VELMORA_SOURCE_DIR, whatever directory the tests run in.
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
    // A missing file leaves the stream failed, so the loop never runs and the map comes back
    // empty; the callers' size assertions turn that into a failure.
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
        // Only the first two whitespace-separated fields are read, a decimal pointer and a hex
        // code point; anything after them on the line is ignored.
        fields >> pointer >> code_point;
        // std::stoul with base 16 accepts a leading 0x. A missing or non-hex field throws and
        // fails the test, and a pointer listed twice keeps the later value.
        index[pointer] = static_cast<char32_t>(std::stoul(code_point, nullptr, 16));
    }
    return index;
}

// The parameter is both the charset label and the part of the index file name after index-.
class SingleByteIndex : public ::testing::TestWithParam<std::string> {};

TEST_P(SingleByteIndex, EveryByteDecodesAsTheIndexFileSays) {
    const auto index = read_index(GetParam());
    // The threshold catches a file that was not found or not parsed, which read_index reports only
    // as a small or empty map.
    ASSERT_GE(index.size(), 64U) << "index file of " << GetParam() << " unread";
    const std::string content_type = "text/plain; charset=" + GetParam();
    // All 256 bytes are checked, each decoded alone as a one-byte body, so no decoder state
    // carries from one byte to the next.
    for (int byte = 0; byte < 0x100; ++byte) {
        char32_t expected = static_cast<char32_t>(byte);
        // Bytes below 0x80 must pass through unchanged. A byte b at 0x80 or above is pointer b -
        // 0x80, so 0x80 looks up pointer 0 and 0xFF looks up pointer 127. A pointer the index
        // lacks must give U+FFFD.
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
                             // Gtest names allow only letters, digits and underscores, so
                             // iso-8859-2 becomes iso_8859_2.
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// Builds a byte string from ints; each value is cast to char, so only 0 to 255 gives the byte
// meant.
std::string bytes_of(std::initializer_list<int> values) {
    std::string out;
    for (const int value : values) {
        out += static_cast<char>(value);
    }
    return out;
}

// The pointers of an index a decoder reaches, and the bytes of each: every one decodes as the
// index file says.
struct IndexWalk {
    std::string name;
    std::string label;
    // The index file that supplies the expected values. EucJpJis0208, ShiftJis and Iso2022Jp all
    // read jis0208, each through a different byte layout.
    std::string index;
    int pointers; // 0 to pointers - 1
    // Maps a pointer to the byte sequence that should decode to that pointer's entry in this
    // encoding.
    std::string (*bytes)(int pointer);
    // After a pointer the index lacks, an ASCII last byte is read again.
    bool ascii_read_again;
    // What the decoder makes of some pointers without the index; empty for the others.
    std::string (*instead)(int pointer);
};

// Failure messages show the walk's name instead of the struct's raw bytes.
void PrintTo(const IndexWalk& walk, std::ostream* os) {
    *os << walk.name;
}

// The default for instead: every pointer is decided by the index file alone.
std::string nothing_instead(int) {
    return {};
}

const IndexWalk k_index_walks[] = {
    {"Gb18030", "gb18030", "gb18030", 126 * 190,
     [](int p) {
         // Lead bytes start at 0x81. Trail bytes run 0x40 to 0x7E and then 0x80 to 0xFE, skipping
         // 0x7F: pointer 62 gives 81 7E, pointer 63 gives 81 80, and the last pointer, 23939,
         // gives FE FE.
         return bytes_of({0x81 + p / 190, p % 190 + (p % 190 < 0x3F ? 0x40 : 0x41)});
     },
     true, nothing_instead},
    {"Big5", "big5", "big5", 126 * 157,
     [](int p) {
         // Trail bytes run 0x40 to 0x7E and then 0xA1 to 0xFE: pointer 63 gives 81 A1, because 63
         // + 0x62 = 0xA1.
         return bytes_of({0x81 + p / 157, p % 157 + (p % 157 < 0x3F ? 0x40 : 0x62)});
     },
     true,
     [](int p) -> std::string {
         // Four pointers whose output comes from this table, two code points each, instead of from
         // the index. Pointer 1133 is bytes 88 62, the first Big5CombiningPair case above.
         const std::map<int, std::string> pairs = {{1133, "\u00CA\u0304"},
                                                   {1135, "\u00CA\u030C"},
                                                   {1164, "\u00EA\u0304"},
                                                   {1166, "\u00EA\u030C"}};
         const auto found = pairs.find(p);
         return found == pairs.end() ? "" : found->second;
     }},
    {"EucKr", "euc-kr", "euc-kr", 126 * 190,
     [](int p) {
         // Both bytes start at 0x81 and 0x41 with no gaps, so trail bytes run 0x41 to 0xFE, and
         // pointer 190 gives 82 41.
         return bytes_of({0x81 + p / 190, 0x41 + p % 190});
     },
     true, nothing_instead},
    {"EucJpJis0208", "euc-jp", "jis0208", 94 * 94,
     [](int p) {
         // A 94 by 94 grid of bytes A1 to FE: pointer 94 gives A2 A1.
         return bytes_of({0xA1 + p / 94, 0xA1 + p % 94});
     },
     true, nothing_instead},
    {"EucJpJis0212", "euc-jp", "jis0212", 94 * 94,
     [](int p) {
         // The same grid behind a 0x8F prefix, which reaches jis0212.
         return bytes_of({0x8F, 0xA1 + p / 94, 0xA1 + p % 94});
     },
     true, nothing_instead},
    {"ShiftJis", "shift_jis", "jis0208", 60 * 188,
     [](int p) {
         // Lead indexes 0 to 30 give bytes 0x81 to 0x9F and the rest start at 0xE0; trail bytes
         // skip 0x7F and end at 0xFC. Pointer 8836, lead index 47, gives F0 40, the
         // ShiftJisFirstUserDefined bytes.
         const int lead = p / 188;
         const int trail = p % 188;
         return bytes_of(
             {lead + (lead < 0x1F ? 0x81 : 0xC1), trail + (trail < 0x3F ? 0x40 : 0x41)});
     },
     true,
     [](int p) {
         // Pointers 8836 to 10715 decode to U+E000 plus their offset, whatever jis0208 lists for
         // them, so 10715 gives U+E757.
         return p >= 8836 && p <= 10715 ? utf8_of(static_cast<char32_t>(0xE000 - 8836 + p))
                                        : std::string();
     }},
    {"Iso2022Jp", "iso-2022-jp", "jis0208", 94 * 94,
     [](int p) {
         // Each sequence first switches to JIS X 0208 with ESC $ B and then sends two bytes from
         // 0x21 to 0x7E. Since ascii_read_again is false, a missing pointer expects U+FFFD alone,
         // even though its last byte is ASCII.
         return bytes_of({0x1B, '$', 'B', 0x21 + p / 94, 0x21 + p % 94});
     },
     false, nothing_instead},
};

class IndexWalkTest : public ::testing::TestWithParam<IndexWalk> {};

TEST_P(IndexWalkTest, EveryPointerDecodesAsTheIndexFileSays) {
    const IndexWalk& walk = GetParam();
    const auto index = read_index(walk.index);
    // As for the single-byte tables, the threshold catches a file that read_index could not find
    // or parse.
    ASSERT_GE(index.size(), 5000U) << "index file of " << walk.index << " unread";
    const std::string content_type = "text/plain; charset=" + walk.label;
    std::string all_bytes;
    std::string all_expected;
    int failures = 0;
    // Stops after ten mismatches, so one broken mapping does not flood the output with thousands
    // of failures.
    for (int pointer = 0; pointer < walk.pointers && failures < 10; ++pointer) {
        const std::string bytes = walk.bytes(pointer);
        std::string expected = walk.instead(pointer);
        // A non-empty result from instead wins; otherwise the index value is used when the pointer
        // is listed.
        if (const auto found = index.find(pointer); expected.empty() && found != index.end()) {
            expected = utf8_of(found->second);
        } else if (expected.empty()) {
            expected = "\uFFFD";
            // For a pointer the index lacks, the expectation is U+FFFD, plus the last byte if it
            // is ASCII and the walk reads it again. In gb18030, for example, a missing pointer
            // with trail byte 0x41 expects U+FFFD then A.
            if (walk.ascii_read_again && static_cast<unsigned char>(bytes.back()) < 0x80) {
                expected += bytes.back();
            }
        }
        // Each sequence is decoded alone first, so a wrong mapping is reported with its own
        // pointer.
        const std::string decoded = decode_text(content_type, bytes);
        if (decoded != expected) {
            ++failures;
            ADD_FAILURE() << walk.name << " pointer " << pointer << ": \"" << decoded
                          << "\", expected \"" << expected << "\"";
        }
        // Only pointers that were actually visited are collected, so after an early stop the
        // combined check covers that same prefix.
        all_bytes += bytes;
        all_expected += expected;
    }
    // One after another, no sequence leaves anything behind for the next.
    EXPECT_TRUE(decode_text(content_type, all_bytes) == all_expected) << walk.name;
}

INSTANTIATE_TEST_SUITE_P(Indexes, IndexWalkTest, ::testing::ValuesIn(k_index_walks),
                         [](const auto& info) { return info.param.name; });

// Four-byte gb18030: every pointer up to U+FFFF, and a sample of the supplementary ones.
TEST(Gb18030Ranges, FourByteSequencesDecodeAsTheRangesIndexSays) {
    // Each entry maps a pointer to the code point where a run of consecutive code points begins.
    const auto ranges = read_index("gb18030-ranges");
    ASSERT_GE(ranges.size(), 200U) << "ranges index unread";
    std::vector<int> pointers;
    // Pointers 0 to 39419 in full; 39419 gives 84 31 A4 39, the Gb18030LastBmpPointer case.
    for (int pointer = 0; pointer <= 39419; ++pointer) {
        pointers.push_back(pointer);
    }
    // Then every 4099th pointer from 189000, which gives 90 30 81 30 as in
    // Gb18030FirstSupplementary. Pointer 1237575, which gives E3 32 9A 35 as in
    // Gb18030LastSupplementary, is added after the loop.
    for (int pointer = 189000; pointer < 1237575; pointer += 4099) {
        pointers.push_back(pointer);
    }
    pointers.push_back(1237575);
    int failures = 0;
    for (const int pointer : pointers) {
        // upper_bound finds the first entry past the pointer, and prev steps back to the range
        // that holds it. This needs an entry at pointer 0, or prev would step before begin.
        const auto range = std::prev(ranges.upper_bound(pointer));
        const char32_t expected =
            pointer == 7457 ? U'\uE7C7'
                            : range->second + static_cast<char32_t>(pointer - range->first);
        // Inverts pointer = (b1 - 0x81) * 12600 + (b2 - 0x30) * 1260 + (b3 - 0x81) * 10 + (b4 -
        // 0x30), with the four bytes in radices 126, 10, 126 and 10.
        const std::string bytes = bytes_of({0x81 + pointer / 12600, 0x30 + pointer / 1260 % 10,
                                            0x81 + pointer / 10 % 126, 0x30 + pointer % 10});
        const std::string decoded = decode_text("text/plain; charset=gb18030", bytes);
        if (decoded != utf8_of(expected)) {
            ADD_FAILURE() << "pointer " << pointer << ": \"" << decoded << "\", expected \""
                          << utf8_of(expected) << "\"";
            // At ten mismatches the rest of the pointers are skipped.
            if (++failures == 10) {
                break;
            }
        }
    }
}

// Every index file copied into the project is one the tests walk, but for the katakana index:
// only the ISO-2022-JP encoder reads it.
TEST(IndexFiles, AreAllWalked) {
    std::vector<std::string> found;
    // directory_iterator throws if the folder is missing, which fails the test with that
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(k_index_dir)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("index-") && name.ends_with(".txt")) {
            // Strips the six-character prefix and the four-character suffix: index-big5.txt, 14
            // characters long, gives substr(6, 4), which is big5.
            found.push_back(name.substr(6, name.size() - 10));
        }
    }
    std::sort(found.begin(), found.end());
    auto expected = k_single_byte_encodings;
    // The single-byte tables plus the multi-byte indexes. iso-2022-jp-katakana is listed though no
    // test in this file reads it.
    expected.insert(expected.end(), {"big5", "euc-kr", "gb18030", "gb18030-ranges",
                                     "iso-2022-jp-katakana", "jis0208", "jis0212"});
    // Both lists are sorted, because the order of directory entries is unspecified.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);
}

struct CharsetCase {
    std::string content_type;
    // Empty when the content type yields no usable charset parameter.
    std::optional<std::string> charset;
};

class CharsetOf : public ::testing::TestWithParam<CharsetCase> {};

TEST_P(CharsetOf, TakesTheParameterOfAWellFormedMediaType) {
    // The cases require that the parameter name match in any case, that quotes be stripped, and
    // that the parameter be found after others. They also require that a type without a slash, a
    // missing value, an unclosed quote or non-ASCII bytes give nothing.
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
    // The result is dereferenced into an optional string, so a found encoding and a missing one
    // both compare with the case's expectation.
    EXPECT_EQ(found ? std::optional<std::string>(*found) : std::nullopt, GetParam().encoding);
}

// The cases require trimmed spaces, case-insensitive matching, names returned in the table's own
// casing such as UTF-8 and Shift_JIS, several labels folding into one encoding, and hz-gb-2312
// giving replacement. Unknown labels such as latin-1 and utf-32 must give nothing.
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
