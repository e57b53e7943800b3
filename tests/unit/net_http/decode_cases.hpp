/*
 * Holds a table of text-decoding cases shared by the decoder's tests and the HTTP client's text
 * requests. Each case pairs a Content-Type value and raw body bytes with the UTF-8 text expected.
 * Inline definitions let both test files include the one table without duplicate symbols. The
 * cases cover byte order marks that outrank the charset label, single-byte and multi-byte
 * charsets, fallback to UTF-8 for unknown or unparsable labels, and replacement characters for
 * malformed input.
 */
#pragma once

// The decoding cases shared by the decoder's tests and the HTTP client's text requests.

#include <ostream>
#include <string>

namespace velmora::net::test {

struct DecodeCase {
    std::string name;
    std::string content_type;
    std::string body;
    std::string expected; // UTF-8
};

// Prints only the name, since bodies and expected texts hold raw bytes that would be unreadable in
// test output.
inline void PrintTo(const DecodeCase& c, std::ostream* os) {
    *os << c.name;
}

// Bodies containing NUL bytes are built with std::string and an explicit length, because a plain
// literal would end at the first NUL. A hex escape is split from the following "abc" literal
// because those letters are hex digits that the escape would otherwise swallow.
inline const DecodeCase k_decode_cases[] = {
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

} // namespace velmora::net::test
