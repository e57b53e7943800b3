/*
 * Tests three text helpers. is_plain_name accepts exactly one ordinary path component.
 * is_windows_special_name flags names that Windows reads as devices, as holding reserved
 * characters, or as ending in dots or spaces. escape_controls rewrites control characters and
 * bytes that are not valid UTF-8 as visible escapes. Each test walks a table of inputs with their
 * expected results and prints the input when a case fails, escaped where it may hold control
 * characters.
 */
#include "platform/plain_name.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace velmora::platform {
namespace {

TEST(IsPlainNameTest, AcceptsOneOrdinaryNameAndNothingElse) {
    struct Case {
        std::string name;
        bool plain;
    };
    // A name made only of dots is refused, but ".." inside a longer name is accepted. Both
    // separators and drive prefixes such as "C:" are refused on every platform. Any C0 control,
    // DEL and C1 character is refused wherever it sits, while other non-ASCII UTF-8 passes.
    const std::vector<Case> cases{
        {"1.20.1", true},
        {"fabric-loader-0.16.14-1.20.1", true},
        {"1.14 Pre-Release 5", true},
        {"net.velmoramc.dorvent-compat", true},
        {"a..b", true},
        {"..x", true},
        {"0.15.5+mixin.0.8.7", true},
        {"caf\xc3\xa9", true},
        {"", false},
        {".", false},
        {"..", false},
        {"/", false},
        {"/abs", false},
        {"a/b", false},
        {"a/", false},
        {"a\\b", false},
        {"\\\\server\\share", false},
        {"C:", false},
        {"c:x", false},
        {"Z:\\x", false},
        {std::string("\0", 1), false},
        {std::string("..\0", 3), false},
        {std::string("1.19.2\0x", 8), false},
        {"a\x01", false},
        {"a\tb", false},
        {"a\nb", false},
        {"a\x1b[2Jb", false},
        {"\x1f", false},
        {"a\x7f", false},
        // C1 (U+0080-U+009F) is refused like C0; other characters whose UTF-8 holds those bytes
        // are not: U+00A0, U+011B, U+2192.
        {"fabric\u009b2J", false},
        {"a\u0085", false},
        {"\u0080", false},
        {"a\u009fb", false},
        {"a\u00a0b", true},
        {"\u011b", true},
        {"1.20\u21921.21", true},
    };
    for (const auto& c : cases) {
        // The name is escaped for the failure message so that a control character in it cannot
        // garble the test output.
        EXPECT_EQ(is_plain_name(c.name), c.plain) << escape_controls(c.name);
    }
}

// The names Windows reads otherwise than as a file name; refused only where the system does so.
// The superscript digits one to three number ports too, and spaces before an extension go.
const std::vector<std::pair<std::string, bool>> k_windows_names{
    {"CON", true},         {"con", true},           {"Nul.txt", true},   {"aux.tar.gz", true},
    {"PRN", true},         {"COM1", true},          {"com9.log", true},  {"LPT1", true},
    {"lpt9", true},        {"1.0:natives", true},   {"a<b", true},       {"a>b", true},
    {"a\"b", true},        {"a|b", true},           {"a?", true},        {"*", true},
    {"1.20.", true},       {"1.20 ", true},         {"CONSOLE", false},  {"COM0", false},
    {"COM10", false},      {"LPT", false},          {"xcon", false},     {"con-x", false},
    {"1.20.1", false},     {".hidden", false},      {"a b", false},      {"caf\xc3\xa9", false},
    {"COM\u00b9", true},   {"com\u00b2.jar", true}, {"LPT\u00b3", true}, {"lpt\u00b9.txt", true},
    {"nul .txt", true},    {"CON  .json", true},    {"COM1 .jar", true}, {"aux .", true},
    {"COM\u00b9x", false}, {"COM\u2074", false},    {"COMA", false},     {"nullx.txt", false},
};

TEST(IsWindowsSpecialNameTest, KnowsDevicesReservedCharactersAndTrailingDotsAndSpaces) {
    for (const auto& [name, special] : k_windows_names) {
        EXPECT_EQ(is_windows_special_name(name), special) << name;
    }
}

TEST(EscapeControlsTest, WritesControlCharactersAsEscapes) {
    struct Case {
        std::string text;
        std::string kept;
        std::string escaped;
    };
    const std::vector<Case> cases{
        {"plain text, \"quoted\" \\ caf\xc3\xa9", "", "plain text, \"quoted\" \\ caf\xc3\xa9"},
        {std::string("..\0", 3), "", "..\\u{0}"},
        {"\x1b[31mred\x1b[0m", "", "\\u{1b}[31mred\\u{1b}[0m"},
        {"a\x7f\x1f\x01", "", "a\\u{7f}\\u{1f}\\u{1}"},
        {"line\nnext\ttab\r", "", "line\\u{a}next\\u{9}tab\\u{d}"},
        {"line\nnext\ttab\r", "\n\t", "line\nnext\ttab\\u{d}"},
        {"fabric\u009b2J", "", "fabric\\u{9b}2J"},
        {"\u0080\u0085\u009f", "\n\t", "\\u{80}\\u{85}\\u{9f}"},
        {"\u00a0\u00a9 \u011b \u2192 caf\u00e9", "", "\u00a0\u00a9 \u011b \u2192 caf\u00e9"},
        // A byte that is not part of UTF-8 is escaped on its own: a terminal that reads 8-bit
        // codes takes a lone 0x9b for CSI.
        {"cut off \xc2", "", "cut off \\x{c2}"},
        {"/x\x7f\x9b"
         "2J\x9d"
         "0;PWNED\x9c",
         "", "/x\\u{7f}\\x{9b}2J\\x{9d}0;PWNED\\x{9c}"},
        {"\x80\x85\x9f", "\n\t", "\\x{80}\\x{85}\\x{9f}"},
        {"a\xe2\x82"
         "b",
         "", "a\\x{e2}\\x{82}b"},
        {"\xe2\x82", "", "\\x{e2}\\x{82}"},
        {"\xc0\xaf \xed\xa0\x80 \xf4\x90\x80\x80 \xff", "",
         "\\x{c0}\\x{af} \\x{ed}\\x{a0}\\x{80} \\x{f4}\\x{90}\\x{80}\\x{80} \\x{ff}"},
        {"\xc2\x9b\x9b\xc2\xa0", "", "\\u{9b}\\x{9b}\u00a0"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        // The failure message shows the expected escaped text, which is already safe to print.
        EXPECT_EQ(escape_controls(c.text, c.kept), c.escaped) << c.escaped;
    }
}

} // namespace
} // namespace velmora::platform
