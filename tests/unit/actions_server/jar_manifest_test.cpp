/*
 * Tests the jar manifest helpers: folding a long line into 72-character pieces, turning a Maven
 * coordinate into a repository path, checking a value before it goes into a manifest, and reading
 * one main attribute back out of a jar. The reading tests build a real archive for each case with
 * the project's zip writer through make_jar, then call read_manifest_attribute on that file, so
 * they exercise the archive layer's errors as well as the line parsing. Error cases compare whole
 * message texts, so any change in wording breaks them. One test runs the JDK's jar tool and one
 * reads a manifest from the shared fixtures directory.
 */
#include "actions/server/jar_manifest.hpp"

#include "platform/zip_archive.hpp"
#include "support/run_process.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace velmora::actions::server {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Appends piece count times, so a count of zero gives an empty string; long lines built this way
// keep their fold points easy to work out.
std::string repeat(std::string_view piece, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += piece;
    }
    return text;
}

// A jar holding the given entries, written with our archive writer.
void make_jar(const std::filesystem::path& path,
              const std::vector<std::pair<std::string, std::string>>& entries) {
    // Each ASSERT here returns only from this helper, not from the calling test, so after a
    // failure the caller goes on and its read then fails as well. The jar counts as written only
    // once finish and publish have both succeeded.
    auto writer = platform::ZipWriter::create_beside(path);
    ASSERT_TRUE(writer) << writer.error();
    for (const auto& [name, bytes] : entries) {
        ASSERT_TRUE(writer->add_file(name, bytes));
    }
    ASSERT_TRUE(writer->finish());
    ASSERT_TRUE(writer->publish());
}

// Each continuation line holds 71 characters after its marker space. So "Class-Path: " (12
// characters) plus 100 x's splits as 60 x's, then 40, and a 144-character line splits as 72, 71
// and 1. A line of exactly 72 still gets a break and a marker. The count is in characters, not
// bytes: 100 two-byte é fold after 72 of them (144 bytes), while each invalid or cut-off byte
// counts as one character on its own.
TEST(FoldManifestLineTest, FoldsAfterEvery72Characters) {
    const std::string s144 = repeat("abcdefgh", 18);
    // When the 72nd character is a space, the continuation starts with the marker plus one more
    // space. In this line that leaves room for only 70 b's, and the last line gets the remaining
    // 2.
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
        {"class path", "Class-Path: " + repeat("x", 100),
         "Class-Path: " + repeat("x", 60) + "\r\n " + repeat("x", 40)},
        {"space at the fold", repeat("a", 71) + " bc", repeat("a", 71) + " \r\n  bc"},
        {"144", s144,
         s144.substr(0, 72) + "\r\n " + s144.substr(72, 71) + "\r\n " + s144.substr(143)},
        {"144 with space at 72", spaced144,
         spaced144.substr(0, 72) + "\r\n  " + spaced144.substr(72, 70) + "\r\n " +
             spaced144.substr(142)},
        {"two-byte characters", repeat("é", 100), repeat("é", 72) + "\r\n " + repeat("é", 28)},
        {"four-byte characters", repeat("🎉", 73), repeat("🎉", 72) + "\r\n " + "🎉"},
        {"invalid bytes count one each", repeat("\xff", 80),
         repeat("\xff", 72) + "\r\n " + repeat("\xff", 8)},
        {"cut-off sequence at the end", repeat("a", 71) + "\xe2\x82",
         repeat("a", 71) + "\xe2\r\n \x82"},
    };
    // The label goes into the failure message, since cases in one loop share a single test name.
    for (const auto& c : cases) {
        EXPECT_EQ(fold_manifest_line(c.line), c.folded) << c.label;
    }
}

// Dots in the group become directory slashes while dots in the artifact stay (g:a.b:1.0).
// Everything after the second colon is the version, further colons included, as in
// a.b:c:1.0:natives. An empty piece between two dots of the group leaves a doubled slash rather
// than an error.
TEST(MavenCoordinatePathTest, BuildsRepositoryPaths) {
    const struct {
        std::string coordinate;
        std::string path;
    } cases[] = {
        {"group.sub:artifact:1.0", "group/sub/artifact/1.0/artifact-1.0.jar"},
        {"a.b:c:1.0:natives", "a/b/c/1.0:natives/c-1.0:natives.jar"},
        {"net.fabricmc:fabric-loader:0.14.21",
         "net/fabricmc/fabric-loader/0.14.21/fabric-loader-0.14.21.jar"},
        {"g:a.b:1.0", "g/a.b/1.0/a.b-1.0.jar"},
        {"a..b:c:1", "a//b/c/1/c-1.jar"},
    };
    for (const auto& c : cases) {
        const auto path = maven_coordinate_path(c.coordinate);
        ASSERT_TRUE(path) << c.coordinate << ": " << path.error();
        EXPECT_EQ(*path, c.path) << c.coordinate;
    }
}

// Coordinates that would make the path absolute or climb out with ".." are refused, also when the
// ".." sits inside a version that holds slashes. The coordinate is echoed unchanged in the
// message. The streamed *path is only evaluated when the assertion fails, that is, when a path was
// wrongly produced.
TEST(MavenCoordinatePathTest, RefusesCoordinatesWithoutAPathInside) {
    const std::string cases[] = {
        "",       "artifact", "group:artifact", // fewer than two colons
        ":c:1",                                 // empty group: an absolute path
        ".:c:1",  "..:c:1",                     // group of dots: absolute as well
        "g:..:1", "g:a:..",   "g:a:1/../../..", "g:a:../x", "g:../../etc:1",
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

TEST(ClassPathPrefixTest, IsTheAttributeNameColonAndSpace) {
    // The prefix includes the trailing space; the reader likewise matches only "Name: " with colon
    // and space.
    EXPECT_EQ(class_path_prefix(), "Class-Path: ");
}

TEST(CheckManifestValueTest, RefusesLineBreaksAndNulAndNamesTheAttribute) {
    using namespace std::string_literals;
    const struct {
        std::string value;
        std::string shown; // "" when the value is accepted
    } cases[] = {
        {"1.20.1", ""},
        {"", ""},
        {"a b\t c", ""},
        {"caf\xc3\xa9 \xe2\x98\x83", ""},
        {"1.20.1\rX-Injected: yes", "1.20.1\\u{d}X-Injected: yes"},
        {"1.20.1\nX-Injected: yes", "1.20.1\\u{a}X-Injected: yes"},
        {"1.20.1\r\nX-Injected: yes", "1.20.1\\u{d}\\u{a}X-Injected: yes"},
        {"1.20.1\0X"s, "1.20.1\\u{0}X"},
        {"\n", "\\u{a}"},
    };
    for (const auto& c : cases) {
        const auto checked = check_manifest_value("Minecraft-Version", c.value);
        if (c.shown.empty()) {
            EXPECT_TRUE(checked) << c.value;
            continue;
        }
        ASSERT_FALSE(checked) << c.shown;
        EXPECT_EQ(checked.error(), "Refusing to write the Minecraft-Version \"" + c.shown +
                                       "\" into the launch jar: a manifest value cannot hold a "
                                       "line break or NUL");
    }
}

// Parameter of ReadManifestAttributeTest. The label becomes both the generated test name and all
// that failures print.
struct AttributeCase {
    std::string label;
    std::string manifest;
    std::string attribute;
    std::optional<std::string> value; // nothing: the not-found message
};

// gtest finds this printer through argument-dependent lookup, so failures show the label instead
// of a byte dump of the whole manifest.
void PrintTo(const AttributeCase& c, std::ostream* out) {
    *out << c.label;
}

// gtest accepts only letters, digits and underscores in parameterised test names, so every other
// character becomes '_' ("cr cr lf" gives "cr_cr_lf"). Labels must stay distinct after this
// mapping within one instantiation.
std::string case_name(const ::testing::TestParamInfo<AttributeCase>& info) {
    std::string name;
    for (char c : info.param.label) {
        // The cast to unsigned char keeps bytes above 0x7F from reaching isalnum as negative
        // values, which is undefined.
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    }
    return name;
}

// Each parameter runs in its own TempDir, so jars from different cases never meet.
class ReadManifestAttributeTest : public ::testing::TestWithParam<AttributeCase> {
  protected:
    TempDir m_dir;
};

// A class entry is stored before the manifest, so the manifest is not the first entry and has to
// be found by name. Folding rules covered by the cases: only a line starting with a space
// continues the one before it, and the first space is dropped while any further space is content.
// A fold may split the attribute name, and a line starting with a tab does not continue anything.
// A continuation right after a blank line, or at the very start, joins nothing and is not read as
// an attribute either.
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
        EXPECT_EQ(value.error(), "Couldn't find '" + c.attribute + ": ' attribute in jar manifest!")
            << c.label;
    }
}

// CRLF, LF and a bare CR each end a line, and "\r\r\n" reads back without a stray CR. The name
// must match letter case exactly and sit at the start of a line, followed by colon and space.
// Surrounding spaces, tabs and form feeds are trimmed from the value, but a vertical tab or a
// no-break space is kept. The first match wins even when a later section repeats the name, and a
// last line with no line end still counts.
INSTANTIATE_TEST_SUITE_P(
    Manifests, ReadManifestAttributeTest,
    ::testing::Values(
        AttributeCase{"crlf", "Manifest-Version: 1.0\r\nMain-Class: a.b.C\r\n\r\n", "Main-Class",
                      "a.b.C"},
        AttributeCase{"cr cr lf", "Manifest-Version: 1.0\r\nMinecraft-Version: 1.20.1\r\r\n",
                      "Minecraft-Version", "1.20.1"},
        AttributeCase{"lf only", "Main-Class: a.B\nOther: x\n", "Other", "x"},
        AttributeCase{"continuation is joined",
                      "Class-Path: libraries/a.jar libr\r\n aries/b.jar\r\n", "Class-Path",
                      "libraries/a.jar libraries/b.jar"},
        AttributeCase{"later section",
                      "Manifest-Version: 1.0\r\n\r\nName: a/b\r\nMain-Class: later\r\n",
                      "Main-Class", "later"},
        AttributeCase{"first of two wins",
                      "Main-Class: first\r\n\r\nName: x\r\nMain-Class: second\r\n", "Main-Class",
                      "first"},
        AttributeCase{"other letter case", "main-class: a.B\r\n", "Main-Class", std::nullopt},
        AttributeCase{"colon without space", "Main-Class:a.B\r\n", "Main-Class", std::nullopt},
        AttributeCase{"indented", " Main-Class: a.B\r\n", "Main-Class", std::nullopt},
        AttributeCase{"surrounding spaces", "Main-Class:    a.B   \r\n", "Main-Class", "a.B"},
        AttributeCase{"only white space", "Main-Class: \t \f\r\n", "Main-Class", ""},
        AttributeCase{"vertical tab stays", "Main-Class: a.B\v\r\n", "Main-Class", "a.B\v"},
        AttributeCase{"no-break space stays", "Main-Class: a.B\xc2\xa0\r\n", "Main-Class",
                      "a.B\xc2\xa0"},
        AttributeCase{"bare cr: later line seen", "Manifest-Version: 1.0\rMain-Class: a.B\r",
                      "Main-Class", "a.B"},
        AttributeCase{"bare cr: first line ends there", "Manifest-Version: 1.0\rMain-Class: a.B\r",
                      "Manifest-Version", "1.0"},
        AttributeCase{"empty manifest", "", "Main-Class", std::nullopt},
        AttributeCase{"last line without line end", "A: 1\nMain-Class: end", "Main-Class", "end"}),
    case_name);

// Lines folded by jar writers: a line starting with a space continues the one before it.
INSTANTIATE_TEST_SUITE_P(
    FoldedLines, ReadManifestAttributeTest,
    ::testing::Values(
        AttributeCase{"folded once",
                      "Manifest-Version: 1.0\r\nMain-Class: net.example.launch.a.rather.long.pac"
                      "kage.name.that.passes.th\r\n e.Limit\r\n\r\n",
                      "Main-Class",
                      "net.example.launch.a.rather.long.package.name.that.passes.the.Limit"},
        AttributeCase{"folded twice",
                      "Class-Path: libraries/one/one-1.0.jar libraries/two/two-2.0.jar librar\r\n"
                      " ies/three/three-3.0.jar libraries/four/four-4.0.jar libraries/five/f\r\n"
                      " ive-5.0.jar\r\n",
                      "Class-Path",
                      "libraries/one/one-1.0.jar libraries/two/two-2.0.jar "
                      "libraries/three/three-3.0.jar libraries/four/four-4.0.jar "
                      "libraries/five/five-5.0.jar"},
        AttributeCase{"attribute after a folded one",
                      "Class-Path: a.jar b\r\n .jar\r\nMain-Class: x.Y\r\n", "Main-Class", "x.Y"},
        AttributeCase{"folded one before another attribute",
                      "Class-Path: a.jar b\r\n .jar\r\nMain-Class: x.Y\r\n", "Class-Path",
                      "a.jar b.jar"},
        AttributeCase{"crlf", "Main-Class: a.b\r\n .C\r\nX: 1\r\n", "Main-Class", "a.b.C"},
        AttributeCase{"lf", "Main-Class: a.b\n .C\nX: 1\n", "Main-Class", "a.b.C"},
        AttributeCase{"cr", "Main-Class: a.b\r .C\rX: 1\r", "Main-Class", "a.b.C"},
        AttributeCase{"mixed line ends", "Main-Class: a\r\n b\n c\r d\r\n", "Main-Class", "abcd"},
        AttributeCase{"second space is content", "Class-Path: a.jar\r\n  b.jar\r\n", "Class-Path",
                      "a.jar b.jar"},
        AttributeCase{"folded name", "Main-Cl\r\n ass: a.B\r\n", "Main-Class", "a.B"},
        AttributeCase{"space-only continuation", "Main-Class: a.B\r\n \r\nX: 1\r\n", "Main-Class",
                      "a.B"},
        AttributeCase{"white space around the joined value", "Main-Class: a.\r\n B  \r\n",
                      "Main-Class", "a.B"},
        AttributeCase{"tab does not continue", "Main-Class: a.B\r\n\t.C\r\n", "Main-Class", "a.B"},
        AttributeCase{"nothing to continue after a blank line", "A: 1\r\n\r\n Main-Class: a.B\r\n",
                      "Main-Class", std::nullopt},
        AttributeCase{"nothing to continue at the start", " Main-Class: a.B\r\n", "Main-Class",
                      std::nullopt}),
    case_name);

// The real manifest of an IDE-built jar: its Class-Path is folded over many lines, breaking
// names in the middle.
TEST_F(ReadManifestAttributeTest, ReadsTheFoldedClassPathOfARealManifest) {
    // The fixture uses LF line ends; the copy below turns them into CRLF so both styles are read
    // from the same content.
    const auto sample =
        read_file(std::filesystem::path(VELMORA_SHARED_FIXTURES) / "real" / "jar" / "MANIFEST.MF");
    // Without continuation lines in the sample the test would pass without joining anything.
    ASSERT_NE(sample.find("\n "), std::string::npos) << "the sample is folded";
    std::string crlf;
    // Assumes the sample has no CR of its own, otherwise CRs would double into CR CR LF.
    for (char c : sample) {
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    for (const auto& [label, manifest] : {std::pair{"lf", sample}, std::pair{"crlf", crlf}}) {
        const auto jar = m_dir / (std::string(label) + ".jar");
        make_jar(jar, {{"META-INF/MANIFEST.MF", manifest}});
        const auto class_path = read_manifest_attribute(jar, "Class-Path");
        ASSERT_TRUE(class_path) << label << ": " << class_path.error();
        std::vector<std::string> jars;
        std::istringstream tokens(*class_path);
        // Splitting on white space shows that no name was left cut where a fold broke it: every
        // token must still end in ".jar", and exactly 88 must come out.
        for (std::string token; tokens >> token;) {
            EXPECT_TRUE(token.ends_with(".jar")) << label << ": " << token;
            jars.push_back(token);
        }
        EXPECT_EQ(jars.size(), 88U) << label;
        EXPECT_EQ(jars.front(), "paranamer-2.3.jar") << label;
        EXPECT_EQ(jars.at(2), "hadoop-mapreduce-examples-2.6.1.jar") << label;
        // A second lookup in the same jar finds Main-Class after the long folded Class-Path.
        EXPECT_EQ(read_manifest_attribute(jar, "Main-Class"), "com.mapreduce.WordCountDriver")
            << label;
    }
}

// A jar written by the JDK's own tool, which folds its manifest lines at 72 bytes.
TEST_F(ReadManifestAttributeTest, ReadsALongMainClassFromAJarMadeByTheJdk) {
    // "Main-Class: " plus this name passes 72 bytes, so the tool has to fold it; the assertions
    // below check that it did.
    const std::string main_class =
        "net.velmora.installer.tests.manifests.folding.continuation.FabricServerLauncherExample";
    write_file(m_dir / "a.txt", "content\n");
    const auto jar = m_dir / "tool.jar";
    testing::ProcessSpec spec;
    spec.program = "jar";
    spec.args = {"--create", "--file", jar.string(),          "--main-class",
                 main_class, "-C",     m_dir.path().string(), "a.txt"};
    // Cleared so that JVM option and class path variables from the environment cannot change what
    // the tool's JVM does or prints.
    spec.unset_env = {"JAVA_TOOL_OPTIONS", "_JAVA_OPTIONS", "JDK_JAVA_OPTIONS", "CLASSPATH"};
    const auto result = testing::run_process(spec);
    ASSERT_EQ(result.exit_code, 0) << testing::describe(result);

    auto archive = platform::ZipArchive::open_file(jar);
    ASSERT_TRUE(archive) << archive.error();
    const auto index = archive->find("META-INF/MANIFEST.MF");
    ASSERT_TRUE(index);
    // The raw manifest is checked first: the unbroken line must be absent and a CRLF plus marker
    // space present, or the last check would not test folding at all.
    const auto manifest = archive->read_text(*index);
    ASSERT_TRUE(manifest) << manifest.error();
    ASSERT_EQ(manifest->find("Main-Class: " + main_class), std::string::npos)
        << "the tool folds the line: " << *manifest;
    ASSERT_NE(manifest->find("\r\n "), std::string::npos) << *manifest;

    EXPECT_EQ(read_manifest_attribute(jar, "Main-Class"), main_class);
}

class ReadManifestFailureTest : public ::testing::Test {
  protected:
    TempDir m_dir;
};

TEST_F(ReadManifestFailureTest, ArchiveAndFileFailuresCarryTheReaderTexts) {
    // A jar with entries but no manifest.
    make_jar(m_dir / "no-manifest.jar", {{"a/A.class", "x"}});
    // Entry names match with exact letter case, so this jar counts as having no manifest.
    make_jar(m_dir / "lower-case.jar", {{"meta-inf/manifest.mf", "Main-Class: a.B\r\n"}});
    // A lone \xe9 byte makes the entry invalid UTF-8.
    make_jar(m_dir / "not-utf8.jar", {{"META-INF/MANIFEST.MF", "Main-Class: caf\xe9\r\n"}});
    // A plain text file named .jar, not an archive.
    write_file(m_dir / "text.jar", "Manifest-Version: 1.0\r\nMain-Class: a.B\r\n");

    // A manifest whose stored CRC-32 does not match its data.
    make_jar(m_dir / "bad-crc.jar", {{"META-INF/MANIFEST.MF", "Main-Class: a.B\r\n"}});
    // Flips the low bit of the manifest's CRC-32 in the first local header, which starts at offset
    // 0 so the field sits at byte 14, and of the central directory's copy at offset 16 from its
    // signature. The two headers then still agree with each other but not with the data, so the
    // reader fails only on the checksum.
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
    // missing.jar is never created, so that case fails when the file is opened.
    for (const auto& c : cases) {
        const auto value = read_manifest_attribute(m_dir / c.file, "Main-Class");
        ASSERT_FALSE(value) << c.file << " gave " << *value;
        EXPECT_EQ(value.error(), c.message) << c.file;
    }
}

TEST_F(ReadManifestFailureTest, AManifestOverOneMebibyteIsRefused) {
    // The attribute comes first: the whole entry is refused all the same, and the highly
    // compressible filler keeps the jar itself small.
    constexpr std::size_t k_limit = std::size_t{1} << 20;
    const std::string head = "Main-Class: a.B\r\nFiller: ";
    // The head, then enough x's that together with the closing CRLF the entry is exactly k_limit
    // bytes; the ASSERT below checks that arithmetic.
    const std::string at_limit = head + std::string(k_limit - head.size() - 2, 'x') + "\r\n";
    ASSERT_EQ(at_limit.size(), k_limit);
    make_jar(m_dir / "at-limit.jar", {{"META-INF/MANIFEST.MF", at_limit}});
    make_jar(m_dir / "over-limit.jar", {{"META-INF/MANIFEST.MF", at_limit + "x"}});
    // The head plus 2 MiB of x's, twice the limit.
    make_jar(m_dir / "huge.jar", {{"META-INF/MANIFEST.MF", head + std::string(2 * k_limit, 'x')}});
    // The compressed jar stays under 64 KiB, so a refusal can come only from the entry's own size,
    // not from the file's.
    ASSERT_LT(std::filesystem::file_size(m_dir / "huge.jar"), 64U * 1024U);

    // An entry of exactly k_limit bytes is read, so the limit is inclusive and one byte more is
    // refused.
    EXPECT_EQ(read_manifest_attribute(m_dir / "at-limit.jar", "Main-Class"), "a.B");
    for (const char* file : {"over-limit.jar", "huge.jar"}) {
        const auto value = read_manifest_attribute(m_dir / file, "Main-Class");
        ASSERT_FALSE(value) << file << " gave " << *value;
        EXPECT_EQ(value.error(),
                  "archive entry META-INF/MANIFEST.MF is larger than the limit of 1048576 bytes")
            << file;
    }
}

} // namespace
} // namespace velmora::actions::server
