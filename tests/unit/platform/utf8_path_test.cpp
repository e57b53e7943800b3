/*
 * Checks utf8_path and path_text as a pair of conversions between UTF-8 text and
 * std::filesystem::path. Names round-trip, joined paths split back into the same parts, and
 * malformed bytes read back as U+FFFD. Files created under converted names are found again by
 * listing the directory and reopening each listed name.
 */
#include "platform/utf8.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;

// Names in several scripts, one outside the Basic Multilingual Plane (a surrogate pair in
// UTF-16).
const std::vector<std::string> k_names = {
    "caf\xC3\xA9",                           // café
    "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",  // 日本語
    "Zo\xC3\xAB's \xD0\xBC\xD0\xB8\xD1\x80", // Zoë's мир
    "\xF0\x9F\x98\x80 smile",                // 😀 smile
    "plain-ascii.json",
};

TEST(Utf8PathTest, TextRoundTripsThroughAPath) {
    for (const std::string& name : k_names) {
        EXPECT_EQ(path_text(utf8_path(name)), name);
        EXPECT_TRUE(is_unicode_path(utf8_path(name))) << name;
        EXPECT_EQ(path_argument(utf8_path(name)), name);
    }
    EXPECT_EQ(path_text(utf8_path("")), "");
    EXPECT_TRUE(utf8_path("").empty());
}

TEST(Utf8PathTest, PartsOfAJoinedPathKeepTheirNames) {
    const fs::path joined = utf8_path(k_names[0]) / utf8_path(k_names[3]);
    EXPECT_EQ(path_text(joined.filename()), k_names[3]);
    EXPECT_EQ(path_text(joined.parent_path()), k_names[0]);
    // stem drops only the last extension, here ".zip", and this name has no dot of its own, so the
    // whole name is left.
    EXPECT_EQ(path_text(utf8_path(k_names[2] + ".zip").stem()), k_names[2]);
}

TEST(Utf8PathTest, MalformedTextBecomesReplacementCharacters) {
    // The literal is split because a hex escape takes every hex digit after it, and "b" is one.
    // 0xFF never starts a UTF-8 sequence, so it comes back as EF BF BD, the encoding of U+FFFD.
    EXPECT_EQ(path_text(utf8_path("a\xFF"
                                  "b")),
              "a\xEF\xBF\xBD"
              "b");
}

TEST(Utf8PathTest, FilesMadeUnderUnicodeNamesAreFoundAgainByName) {
    testing::TempDir temp;
    for (const std::string& name : k_names) {
        std::ofstream(temp.path() / utf8_path(name), std::ios::binary) << "content of " << name;
    }
    std::vector<std::string> listed;
    for (const auto& entry : fs::directory_iterator(temp.path())) {
        listed.push_back(path_text(entry.path().filename()));
        // Reopening by the listed text, converted back to a path, checks the full round trip
        // through the file system.
        std::ifstream file(temp.path() / utf8_path(listed.back()), std::ios::binary);
        const std::string content{std::istreambuf_iterator<char>(file),
                                  std::istreambuf_iterator<char>()};
        EXPECT_EQ(content, "content of " + listed.back());
    }
    std::vector<std::string> expected = k_names;
    // Directory iteration order is unspecified, so both lists are sorted before comparing.
    std::sort(expected.begin(), expected.end());
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, expected);
}

TEST(Utf8PathTest, AUnicodeDirectoryTakesFilesAndShowsItsFullPath) {
    testing::TempDir temp;
    const fs::path dir = temp.path() / utf8_path(k_names[1]);
    fs::create_directory(dir);
    const fs::path file = dir / utf8_path(k_names[3]);
    std::ofstream(file, std::ios::binary) << "x";
    ASSERT_TRUE(fs::is_regular_file(file));
    // canonical resolves the whole temporary path, which may differ from temp.path(), so only the
    // tail is compared.
    const std::string text = path_text(fs::canonical(file));
    // make_preferred gives the platform's separator, a backslash on Windows and "/" elsewhere.
    EXPECT_TRUE(text.ends_with(k_names[1] + path_text(fs::path("/").make_preferred()) + k_names[3]))
        << text;
    EXPECT_EQ(utf8_path(text), fs::canonical(file));
}

} // namespace
} // namespace velmora::platform
