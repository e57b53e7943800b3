/*
 * Windows-only checks that utf8_path builds UTF-16 native names, with a character beyond U+FFFF as
 * a surrogate pair. They also check that path_text and path_argument turn each unpaired surrogate
 * into U+FFFD and that is_unicode_path is then false.
 */
#include "platform/utf8.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace velmora::platform {
namespace {

TEST(Utf8PathWindowsTest, TextBecomesUtf16) {
    EXPECT_EQ(utf8_path("caf\xC3\xA9").native(), L"caf\u00E9");
    EXPECT_EQ(utf8_path("\xF0\x9F\x98\x80").native(), std::wstring(L"\xD83D\xDE00"));
    EXPECT_EQ(utf8_path("a\xFF").native(), L"a\uFFFD");
}

TEST(Utf8PathWindowsTest, LoneSurrogatesBecomeReplacementCharacters) {
    const struct {
        std::wstring wide;
        std::string text;
        bool unicode;
    } cases[] = {
        {std::wstring(L"a\xD800z"), "a\xEF\xBF\xBDz", false},
        {std::wstring(L"a\xDC00z"), "a\xEF\xBF\xBDz", false},
        {std::wstring(L"\xD83D"), "\xEF\xBF\xBD", false},
        {std::wstring(L"\xDE00\xD83D"), "\xEF\xBF\xBD\xEF\xBF\xBD", false},
        {std::wstring(L"\xD83D\xD83D\xDE00"), "\xEF\xBF\xBD\xF0\x9F\x98\x80", false},
        {std::wstring(L"\xD83D\xDE00\xDE00"), "\xF0\x9F\x98\x80\xEF\xBF\xBD", false},
        {std::wstring(L"\xD83D\xDE00"), "\xF0\x9F\x98\x80", true},
    };
    // Each unpaired unit becomes one replacement. In D83D D83D DE00, the first high surrogate has
    // no low one after it, while the second pairs with DE00.
    for (const auto& c : cases) {
        const std::filesystem::path path(c.wide);
        EXPECT_EQ(path_text(path), c.text);
        EXPECT_EQ(path_argument(path), c.text);
        EXPECT_EQ(is_unicode_path(path), c.unicode) << c.text;
    }
}

TEST(Utf8PathWindowsTest, BackslashesStayInTheText) {
    // Backslashes stay as they are in the text and still split off the file name.
    EXPECT_EQ(path_text(std::filesystem::path(L"C:\\Users\\Zo\u00EB")), "C:\\Users\\Zo\xC3\xAB");
    EXPECT_EQ(utf8_path("C:\\Users\\Zo\xC3\xAB").filename().native(), L"Zo\u00EB");
}

} // namespace
} // namespace velmora::platform
