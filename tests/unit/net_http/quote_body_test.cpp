/*
 * Checks quote_body against a table of bodies and the exact quoted text each one must give.
 */
#include "net/http/http_error.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora::net {
namespace {

// Concatenates count copies of text; a count of 0 gives an empty string.
std::string repeat(const std::string& text, std::size_t count) {
    std::string repeated;
    for (std::size_t i = 0; i < count; ++i) {
        repeated += text;
    }
    return repeated;
}

TEST(QuoteBodyTest, ShowsAtMostOneKibibyteWithControlsEscaped) {
    const std::string euro = "\xe2\x82\xac"; // three bytes
    struct Case {
        std::string label;
        std::string body;
        std::string quoted;
    };
    const std::vector<Case> cases{
        {"short", "{\"oops\": ", "{\"oops\": "},
        {"empty", "", ""},
        {"line feed and tab stay", "a\n\tb", "a\n\tb"},
        {"escape sequences", "\x1b[2J\x1b]0;t\x07\r", "\\u{1b}[2J\\u{1b}]0;t\\u{7}\\u{d}"},
        {"nul and delete", std::string("a\0\x7f", 3), "a\\u{0}\\u{7f}"},
        {"c1 controls", "\u009b2J\u0085\u2192", "\\u{9b}2J\\u{85}\u2192"},
        {"exactly 1024 bytes", repeat("x", 1024), repeat("x", 1024)},
        {"1025 bytes", repeat("x", 1025), repeat("x", 1024) + "\xe2\x80\xa6 (1025 bytes in all)"},
        {"5 MiB", repeat("y", 5242880), repeat("y", 1024) + "\xe2\x80\xa6 (5242880 bytes in all)"},
        // 1022 + 3 crosses the limit inside the euro sign: it is left out whole.
        {"cut before a sequence", repeat("x", 1022) + euro + "tail",
         repeat("x", 1022) + "\xe2\x80\xa6 (1029 bytes in all)"},
        {"sequence ends at the limit", repeat("x", 1021) + euro + "tail",
         repeat("x", 1021) + euro + "\xe2\x80\xa6 (1028 bytes in all)"},
        {"controls in a cut body", repeat("\x1b", 2000),
         repeat("\\u{1b}", 1024) + "\xe2\x80\xa6 (2000 bytes in all)"},
        {"invalid bytes",
         "a\xff\x9b"
         "2J\xe2\x82",
         "a\\x{ff}\\x{9b}2J\\x{e2}\\x{82}"},
    };
    // A mismatch names its case through the label.
    for (const auto& c : cases) {
        EXPECT_EQ(quote_body(c.body), c.quoted) << c.label;
    }
}

} // namespace
} // namespace velmora::net
