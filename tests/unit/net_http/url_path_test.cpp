/*
 * Tests percent-encoding of URL path segments and whole paths, and decoding them back. Encoding
 * writes each byte a segment cannot hold as % and two upper-case hex digits, while decoding gives
 * nullopt for any broken escape.
 */
#include "net/http/url_path.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora::net {
namespace {

TEST(EncodeUrlPathSegmentTest, EncodesWhatAPathSegmentOfDataCannotHold) {
    struct Case {
        std::string segment;
        std::string encoded;
    };
    // Letters, digits, -._~, the sub-delimiters, : and @ stay as they are; spaces, quotes, #, <,
    // >, ?, `, braces, % itself, both slashes, control bytes and each UTF-8 byte are escaped, so
    // "100%" gives "100%25".
    const std::vector<Case> cases{
        {"1.20.1", "1.20.1"},
        {"0.15.5+mixin.0.8.7", "0.15.5+mixin.0.8.7"},
        {"b1.7.3-client", "b1.7.3-client"},
        {"a:b;c=d&e,f!$'()*@~_", "a:b;c=d&e,f!$'()*@~_"},
        {"1.14 Pre-Release 5", "1.14%20Pre-Release%205"},
        {"3D Shareware v1.34", "3D%20Shareware%20v1.34"},
        {"\"#<>?`{}", "%22%23%3C%3E%3F%60%7B%7D"},
        {"100%", "100%25"},
        {"a/b\\c", "a%2Fb%5Cc"},
        {std::string("\0\x01\x1f\x7f", 4), "%00%01%1F%7F"},
        {"caf\xc3\xa9", "caf%C3%A9"},
        {"\xff", "%FF"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(encode_url_path_segment(c.segment), c.encoded) << c.encoded;
    }
}

TEST(EncodeUrlPathTest, EncodesEachSegmentAndKeepsTheSlashes) {
    EXPECT_EQ(encode_url_path("net/fabricmc/intermediary/1.14 Pre-Release 5/"
                              "intermediary-1.14 Pre-Release 5.jar"),
              "net/fabricmc/intermediary/1.14%20Pre-Release%205/"
              "intermediary-1.14%20Pre-Release%205.jar");
    // Slashes are kept as they stand, including empty segments and a trailing one, while ? and #
    // inside a segment are escaped.
    EXPECT_EQ(encode_url_path("a//b/"), "a//b/");
    EXPECT_EQ(encode_url_path("a?b/c#d"), "a%3Fb/c%23d");
    EXPECT_EQ(encode_url_path(""), "");
}

TEST(DecodeUrlPathTest, GivesBackWhatWasEncodedAndRefusesBrokenEscapes) {
    for (const std::string& path : std::vector<std::string>{
             "net/fabricmc/intermediary/1.14 Pre-Release 5/x 100%.jar", "caf\xc3\xa9/\xff",
             std::string("\0\x01/\x7f", 4), "a:b;c=d&e,f!$'()*@~_", "", "a//b/"}) {
        EXPECT_EQ(decode_url_path(encode_url_path(path)), path) << path;
    }
    // Lower-case hex is accepted too, and %2f decodes to a slash even though encoding never
    // produces it inside a segment.
    EXPECT_EQ(decode_url_path("a%2fb%5C%e9"), "a/b\\\xe9");
    // A lone %, a truncated escape or a non-hex digit makes the whole path fail rather than decode
    // in part.
    for (const std::string broken : {"%", "a%2", "%G0", "%0g", "100%"}) {
        EXPECT_EQ(decode_url_path(broken), std::nullopt) << broken;
    }
}

} // namespace
} // namespace velmora::net
