/*
 * Checks is_java_class_name against a table of texts. Identifiers joined by single dots are
 * accepted, including non-ASCII letters, '$', '_', digits after the first character and Java
 * keywords. Empty segments, a leading digit, other punctuation, white space and control characters
 * of every listed kind, invalid or cut-off UTF-8 and encoded surrogates are refused.
 */
#include "actions/server/java_class_name.hpp"

#include <gtest/gtest.h>

#include <string>

namespace velmora::actions::server {
namespace {

struct ClassNameCase {
    std::string text;
    bool accepted;
};

TEST(JavaClassNameTest, IdentifiersJoinedByDotsAndNothingElse) {
    using namespace std::string_literals;
    const ClassNameCase cases[] = {
        {"org.quiltmc.loader.impl.launch.knot.KnotServer", true},
        {"Main", true},
        {"a.b$Inner", true},
        {"_x.$y.z9", true},
        {"$", true},
        {"a1.b2._3", true},
        {"caf\xc3\xa9.\xce\xb1\xce\xb2.\xe6\x97\xa5\xe6\x9c\xac", true}, // café.αβ.日本
        {"a.\xf0\x9d\x90\x80", true},                                    // a plane-1 letter
        {"int.class", true}, // keywords stand in binary names
        {"", false},
        {".", false},
        {".a", false},
        {"a.", false},
        {"a..b", false},
        {"9a", false},
        {"a.9b", false},
        {"a-b", false},
        {"a/b", false},
        {"a b", false},
        {" a.B", false},
        {"a.B ", false},
        {"a;B", false},
        {"a.B\r", false},
        {"a.B\n", false},
        {"a.B\r\nClass-Path: evil.jar", false},
        {"a.B\0C"s, false},
        {"a\tB", false},
        {"a\x7f", false},
        {"a\xc2\x85", false},     // NEL, a C1 control
        {"a\xc2\xa0", false},     // no-break space
        {"a\xe2\x80\xa8", false}, // line separator
        {"a\xe3\x80\x80", false}, // ideographic space
        {"a\xff", false},
        {"a\xc3", false},         // cut off
        {"a\xed\xa0\x80", false}, // a surrogate
    };
    // PrintToString escapes control and non-ASCII bytes, so a failing case such as "a.B\r" stays
    // readable in the output.
    for (const auto& c : cases) {
        EXPECT_EQ(is_java_class_name(c.text), c.accepted) << testing::PrintToString(c.text);
    }
}

} // namespace
} // namespace velmora::actions::server
