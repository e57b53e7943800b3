/*
 * Checks the byte-level UTF-8 routines. utf8_sequence_length and utf8_sequence_at measure the
 * well-formed sequence at an offset, giving 0 when there is none. is_valid_utf8 judges whole
 * texts, and replace_invalid_utf8 and path_text put U+FFFD in place of malformed bytes. The cases
 * cover overlong forms, surrogates, values above U+10FFFF and sequences cut off at the end.
 */
#include "platform/utf8.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace velmora::platform {
namespace {

// A well-formed sequence measures 1 to 4 bytes; any defect at the offset gives 0 rather than a
// partial length.
TEST(Utf8Test, SequenceLengths) {
    const struct {
        std::string text;
        std::size_t length;
    } cases[] = {
        {"a", 1},
        {"\x7f", 1},
        {"\xc3\xa9", 2},         // é
        {"\xe2\x82\xac", 3},     // €
        {"\xf0\x9f\x8e\x89", 4}, // 🎉
        {"\xf4\x8f\xbf\xbf", 4}, // U+10FFFF
        {"\x80", 0},             // stray continuation byte
        {"\xc0\xaf", 0},         // overlong
        {"\xe0\x80\xaf", 0},     // overlong
        {"\xed\xa0\x80", 0},     // surrogate
        {"\xf4\x90\x80\x80", 0}, // above U+10FFFF
        {"\xf5\x80\x80\x80", 0},
        {"\xe2\x82", 0}, // cut off
        {"\xc3(", 0},
        {"\xff", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8_sequence_length(c.text, 0), c.length) << ::testing::PrintToString(c.text);
    }
}

// cut_off is true only when the bytes end while the sequence is still valid so far. "\xe0\x80" is
// not cut off: a lead E0 needs a second byte of A0 to BF, so it is overlong before the end.
TEST(Utf8Test, CutOffSequencesAreToldApart) {
    const struct {
        std::string text;
        bool cut_off;
    } cases[] = {
        {"\xe2\x82", true},      {"\xf0\x9f\x8e", true},
        {"\xc3", true},          {"\xc3(", false}, // a byte that continues nothing
        {"\xe0\x80", false},                       // overlong before the end
        {"\xff", false},                           // no sequence starts with it
        {"\xe2\x82\xac", false},                   // complete
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8_sequence_at(c.text, 0).cut_off, c.cut_off)
            << ::testing::PrintToString(c.text);
        // The length field agrees with utf8_sequence_length in every case, 0 included.
        EXPECT_EQ(utf8_sequence_at(c.text, 0).length, utf8_sequence_length(c.text, 0));
    }
}

TEST(Utf8Test, RefusesMalformedSequences) {
    // The empty text counts as valid.
    const std::vector<std::pair<std::string, bool>> cases{{"", true},
                                                          {"plain", true},
                                                          {"\xc3\xa9", true},
                                                          {"\xe2\x82\xac", true},
                                                          {"\xf0\x9f\x98\x80", true},
                                                          {"\xff", false},
                                                          {"\xc3", false},
                                                          {"\xc0\xaf", false},
                                                          {"\xed\xa0\x80", false},
                                                          {"\xf4\x90\x80\x80", false},
                                                          {"\x80", false}};
    for (const auto& [text, valid] : cases) {
        EXPECT_EQ(is_valid_utf8(text), valid) << "for bytes of length " << text.size();
    }
}

TEST(Utf8Test, WholeTexts) {
    EXPECT_TRUE(is_valid_utf8(""));
    EXPECT_TRUE(is_valid_utf8("Grüße, 世界 🎉"));
    EXPECT_FALSE(is_valid_utf8("caf\xe9"));
    EXPECT_FALSE(is_valid_utf8("ok\xe2\x82"));
    // ED BF BF lies in the surrogate range, which UTF-8 excludes.
    EXPECT_FALSE(is_valid_utf8(std::string("a\xed\xbf\xbf", 4)));
}

TEST(Utf8Test, InvalidBytesBecomeReplacementCharacters) {
    EXPECT_EQ(replace_invalid_utf8("/srv/caf\xC3\xA9"), "/srv/caf\xC3\xA9");
    // 0xFF starts nothing and the final 0xC3 is cut off, so each becomes one replacement, EF BF
    // BD.
    EXPECT_EQ(replace_invalid_utf8("/srv/\xFF\xC3"), "/srv/\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(replace_invalid_utf8(""), "");
}

TEST(Utf8Test, PathsAreShownWithReplacementCharacters) {
    EXPECT_EQ(path_text(utf8_path("/srv/caf\xC3\xA9/world")), "/srv/caf\xC3\xA9/world");
    EXPECT_EQ(path_text(utf8_path("/srv/\xFF/x")), "/srv/\xEF\xBF\xBD/x");
    EXPECT_EQ(path_text(std::filesystem::path()), "");
}

} // namespace
} // namespace velmora::platform
