#include "actions/server/jar_manifest.hpp"

#include "platform/zip_archive.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace velmora::actions::server {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

std::string repeat(std::string_view piece, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += piece;
    }
    return text;
}

// A jar holding the given entries, written with our archive writer.
void make_jar(const std::filesystem::path& path, const std::vector<std::pair<std::string, std::string>>& entries) {
    auto writer = platform::ZipWriter::create_beside(path);
    ASSERT_TRUE(writer) << writer.error();
    for (const auto& [name, bytes] : entries) {
        ASSERT_TRUE(writer->add_file(name, bytes));
    }
    ASSERT_TRUE(writer->finish());
    ASSERT_TRUE(writer->publish());
}

TEST(FoldManifestLineTest, FoldsAfterEvery72Characters) {
    const std::string s144 = repeat("abcdefgh", 18);
    const std::string spaced144 = repeat("a", 71) + " " + repeat("b", 72);
    const struct {
        std::string label;
        std::string line;
        std::string folded;
    } cases[] = {
        {"empty", "", ""},
        {"short", "Main-Class: a.B", "Main-Class: a.B"},
        {"71", repeat("a", 71), repeat("a", 71)},
        {"exactly 72", repeat("a", 72), repeat("a", 72) + "\r\n "},
        {"class path", "Class-Path: " + repeat("x", 100), "Class-Path: " + repeat("x", 60) + "\r\n " + repeat("x", 40)},
        {"space at the fold", repeat("a", 71) + " bc", repeat("a", 71) + " \r\n  bc"},
        {"144", s144, s144.substr(0, 72) + "\r\n " + s144.substr(72, 71) + "\r\n " + s144.substr(143)},
        {"144 with space at 72", spaced144,
         spaced144.substr(0, 72) + "\r\n  " + spaced144.substr(72, 70) + "\r\n " + spaced144.substr(142)},
        {"two-byte characters", repeat("é", 100), repeat("é", 72) + "\r\n " + repeat("é", 28)},
        {"four-byte characters", repeat("🎉", 73), repeat("🎉", 72) + "\r\n " + "🎉"},
        {"invalid bytes count one each", repeat("\xff", 80), repeat("\xff", 72) + "\r\n " + repeat("\xff", 8)},
        {"cut-off sequence at the end", repeat("a", 71) + "\xe2\x82", repeat("a", 71) + "\xe2\r\n \x82"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fold_manifest_line(c.line), c.folded) << c.label;
    }
}

TEST(MavenCoordinatePathTest, BuildsRepositoryPaths) {
    const struct {
        std::string coordinate;
        std::string path;
    } cases[] = {
        {"group.sub:artifact:1.0", "group/sub/artifact/1.0/artifact-1.0.jar"},
        {"a.b:c:1.0:natives", "a/b/c/1.0:natives/c-1.0:natives.jar"},
        {"net.fabricmc:fabric-loader:0.14.21", "net/fabricmc/fabric-loader/0.14.21/fabric-loader-0.14.21.jar"},
        {"g:a.b:1.0", "g/a.b/1.0/a.b-1.0.jar"},
        {"a..b:c:1", "a//b/c/1/c-1.jar"},
    };
    for (const auto& c : cases) {
        const auto path = maven_coordinate_path(c.coordinate);
        ASSERT_TRUE(path) << c.coordinate << ": " << path.error();
        EXPECT_EQ(*path, c.path) << c.coordinate;
    }
}

TEST(MavenCoordinatePathTest, RefusesCoordinatesWithoutAPathInside) {
    const std::string cases[] = {
        "",          "artifact",     "group:artifact", // fewer than two colons
        ":c:1",                                       // empty group: an absolute path
        ".:c:1",     "..:c:1",                        // group of dots: absolute as well
        "g:..:1",    "g:a:..",       "g:a:1/../../..", "g:a:../x", "g:../../etc:1",
    };
    for (const auto& coordinate : cases) {
        const auto path = maven_coordinate_path(coordinate);
        ASSERT_FALSE(path) << coordinate << " gave " << *path;
        EXPECT_EQ(path.error(), "Invalid maven coordinate: " + coordinate);
    }
}

TEST(MavenCoordinatePathTest, RefusesPartsThatAreNotPlainNames) {
    const struct {
        std::string coordinate;
        std::string shown;
    } cases[] = {
        {"g:a:", "g:a:"},
        {"g::1", "g::1"},
        {"g:a:1:", "g:a:1:"},
        {"g:a\\b:1", "g:a\\b:1"},
        {std::string("g:a:1\0x", 7), "g:a:1\\u{0}x"},
        {"g:a\x1b[2J:1", "g:a\\u{1b}[2J:1"},
        {"g\x7f:a:1", "g\\u{7f}:a:1"},
    };
    for (const auto& c : cases) {
        const auto path = maven_coordinate_path(c.coordinate);
        ASSERT_FALSE(path) << c.shown << " gave " << *path;
        EXPECT_EQ(path.error(), "Invalid maven coordinate: " + c.shown);
    }
}

TEST(ClassPathPrefixTest, IsTheAttributeNameColonAndSpace) { EXPECT_EQ(class_path_prefix(), "Class-Path: "); }

struct AttributeCase {
    std::string label;
    std::string manifest;
    std::string attribute;
    std::optional<std::string> value; // nothing: the not-found message
};

class ReadManifestAttributeTest : public ::testing::TestWithParam<AttributeCase> {
protected:
    TempDir m_dir;
};

TEST_P(ReadManifestAttributeTest, ReadsTheFirstMatchingLine) {
    const auto& c = GetParam();
    const auto jar = m_dir / "test.jar";
    make_jar(jar, {{"a/A.class", "x"}, {"META-INF/MANIFEST.MF", c.manifest}});
    const auto value = read_manifest_attribute(jar, c.attribute);
    if (c.value) {
        ASSERT_TRUE(value) << c.label << ": " << value.error();
        EXPECT_EQ(*value, *c.value) << c.label;
    } else {
        ASSERT_FALSE(value) << c.label << " gave " << *value;
        EXPECT_EQ(value.error(), "Couldn't find '" + c.attribute + ": ' attribute in jar manifest!") << c.label;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Manifests, ReadManifestAttributeTest,
    ::testing::Values(
        AttributeCase{"crlf", "Manifest-Version: 1.0\r\nMain-Class: a.b.C\r\n\r\n", "Main-Class", "a.b.C"},
        AttributeCase{"cr cr lf", "Manifest-Version: 1.0\r\nMinecraft-Version: 1.20.1\r\r\n", "Minecraft-Version",
                      "1.20.1"},
        AttributeCase{"lf only", "Main-Class: a.B\nOther: x\n", "Other", "x"},
        AttributeCase{"continuation is not joined", "Class-Path: libraries/a.jar libr\r\n aries/b.jar\r\n",
                      "Class-Path", "libraries/a.jar libr"},
        AttributeCase{"later section", "Manifest-Version: 1.0\r\n\r\nName: a/b\r\nMain-Class: later\r\n",
                      "Main-Class", "later"},
        AttributeCase{"first of two wins", "Main-Class: first\r\n\r\nName: x\r\nMain-Class: second\r\n",
                      "Main-Class", "first"},
        AttributeCase{"other letter case", "main-class: a.B\r\n", "Main-Class", std::nullopt},
        AttributeCase{"colon without space", "Main-Class:a.B\r\n", "Main-Class", std::nullopt},
        AttributeCase{"indented", " Main-Class: a.B\r\n", "Main-Class", std::nullopt},
        AttributeCase{"surrounding spaces", "Main-Class:    a.B   \r\n", "Main-Class", "a.B"},
        AttributeCase{"only white space", "Main-Class: \t \f\r\n", "Main-Class", ""},
        AttributeCase{"vertical tab stays", "Main-Class: a.B\v\r\n", "Main-Class", "a.B\v"},
        AttributeCase{"no-break space stays", "Main-Class: a.B\xc2\xa0\r\n", "Main-Class", "a.B\xc2\xa0"},
        AttributeCase{"bare cr: later line unseen", "Manifest-Version: 1.0\rMain-Class: a.B\r", "Main-Class",
                      std::nullopt},
        AttributeCase{"bare cr: first line holds the rest", "Manifest-Version: 1.0\rMain-Class: a.B\r",
                      "Manifest-Version", "1.0\rMain-Class: a.B"},
        AttributeCase{"empty manifest", "", "Main-Class", std::nullopt},
        AttributeCase{"last line without line end", "A: 1\nMain-Class: end", "Main-Class", "end"}),
    [](const ::testing::TestParamInfo<AttributeCase>& info) {
        std::string name;
        for (char c : info.param.label) {
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        }
        return name;
    });

class ReadManifestFailureTest : public ::testing::Test {
protected:
    TempDir m_dir;
};

TEST_F(ReadManifestFailureTest, ArchiveAndFileFailuresCarryTheReaderTexts) {
    make_jar(m_dir / "no-manifest.jar", {{"a/A.class", "x"}});
    make_jar(m_dir / "lower-case.jar", {{"meta-inf/manifest.mf", "Main-Class: a.B\r\n"}});
    make_jar(m_dir / "not-utf8.jar", {{"META-INF/MANIFEST.MF", "Main-Class: caf\xe9\r\n"}});
    write_file(m_dir / "text.jar", "Manifest-Version: 1.0\r\nMain-Class: a.B\r\n");

    // A manifest whose stored CRC-32 does not match its data.
    make_jar(m_dir / "bad-crc.jar", {{"META-INF/MANIFEST.MF", "Main-Class: a.B\r\n"}});
    std::string bytes = read_file(m_dir / "bad-crc.jar");
    const auto central = bytes.find("PK\x01\x02");
    ASSERT_NE(central, std::string::npos);
    bytes[14] ^= 0x01;
    bytes[central + 16] ^= 0x01;
    write_file(m_dir / "bad-crc.jar", bytes);

    const struct {
        std::string file;
        std::string message;
    } cases[] = {
        {"missing.jar", "No such file or directory (os error 2)"},
        {"text.jar", "invalid Zip archive: Could not find EOCD"},
        {"no-manifest.jar", "specified file not found in archive"},
        {"lower-case.jar", "specified file not found in archive"},
        {"not-utf8.jar", "stream did not contain valid UTF-8"},
        {"bad-crc.jar", "Invalid checksum"},
    };
    for (const auto& c : cases) {
        const auto value = read_manifest_attribute(m_dir / c.file, "Main-Class");
        ASSERT_FALSE(value) << c.file << " gave " << *value;
        EXPECT_EQ(value.error(), c.message) << c.file;
    }
}

} // namespace
} // namespace velmora::actions::server
