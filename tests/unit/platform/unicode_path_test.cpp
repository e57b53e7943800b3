/*
 * Checks that a name mixing two- and three-byte UTF-8 characters survives the platform's write
 * paths. Those paths are a TempFile staged beside its target and committed, replace_file, a
 * TempDirectory committed first where nothing exists and then over its own result, and a ZipWriter
 * published and reopened by ZipArchive. Each test ends by listing its TempDir, so a leftover
 * temporary entry or a changed name fails it.
 */
#include "platform/temp_file.hpp"
#include "platform/utf8.hpp"
#include "platform/zip_archive.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;
using testing::directory_listing;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Names beyond ASCII reach the system unchanged, and the temporary names beside them keep them.
const fs::path k_name(u8"caf\u00e9 \u20ac\u65e5\u672c");

TEST(UnicodePathTest, ATempFileCommitsUnderTheSameName) {
    TempDir dir;
    const fs::path target = dir / k_name;
    write_file(target, "old");
    auto file = TempFile::create_beside(target);
    ASSERT_TRUE(file) << file.error();
    const std::string temporary = path_text(file->path().filename());
    const std::string name = path_text(k_name);
    // The temporary name is a dot followed by the whole target name, so the bytes after the dot
    // must equal the target's text exactly.
    EXPECT_EQ(temporary.front(), '.');
    EXPECT_EQ(temporary.substr(1, name.size()), name);
    EXPECT_TRUE(is_temporary_name(temporary)) << temporary;
    ASSERT_TRUE(file->write("new"));
    // Commit puts "new" under the target name in place of "old", and the listing below shows the
    // temporary file is gone.
    ASSERT_TRUE(file->commit());
    EXPECT_EQ(read_file(target), "new");
    EXPECT_EQ(directory_listing(dir.path()), std::vector<std::string>{path_text(k_name)});
}

TEST(UnicodePathTest, ReplaceFileAndATempDirectoryKeepTheName) {
    TempDir dir;
    const fs::path file = dir / k_name;
    ASSERT_TRUE(replace_file(file, "first", KeepExisting::Nothing));
    ASSERT_TRUE(replace_file(file, "second", KeepExisting::LinkAndMode));
    EXPECT_EQ(read_file(file), "second");

    // Joining native strings extends the last name with "-dir" instead of adding a component, so
    // the tree is a sibling of the file.
    const fs::path tree = dir / (k_name.native() + fs::path("-dir").native());
    // The first pass commits where nothing exists yet; the second must replace that tree, so the
    // file inside ends up "replaced".
    for (const bool replace : {false, true}) {
        auto staged = TempDirectory::create_beside(tree);
        ASSERT_TRUE(staged) << staged.error();
        write_file(staged->path() / k_name, replace ? "replaced" : "made");
        ASSERT_TRUE(staged->commit(replace)) << replace;
    }
    EXPECT_EQ(read_file(tree / k_name), "replaced");
    EXPECT_EQ(directory_listing(dir.path()).size(), 2U) << "nothing left beside them";
}

TEST(UnicodePathTest, AnArchiveIsWrittenAndReadBack) {
    TempDir dir;
    const fs::path target = dir / (k_name.native() + fs::path(".zip").native());
    auto writer = ZipWriter::create_beside(target);
    ASSERT_TRUE(writer) << writer.error();
    ASSERT_TRUE(writer->add_directory("d\xc3\xa9j\xc3\xa0/"));
    ASSERT_TRUE(writer->add_file("d\xc3\xa9j\xc3\xa0/note.txt", "caf\xc3\xa9"));
    ASSERT_TRUE(writer->finish());
    // finish completes the archive in its temporary file, and publish moves it under the target
    // name.
    ASSERT_TRUE(writer->publish());

    auto archive = ZipArchive::open_file(target);
    ASSERT_TRUE(archive) << archive.error();
    ASSERT_EQ(archive->size(), 2U);
    const auto index = archive->find("d\xc3\xa9j\xc3\xa0/note.txt");
    ASSERT_TRUE(index);
    EXPECT_EQ(archive->read_text(*index), "caf\xc3\xa9");
    EXPECT_EQ(directory_listing(dir.path()),
              std::vector<std::string>{path_text(target.filename())});

    // Nothing was created under k_name itself, so opening fails with the system's text for a
    // missing file.
    const auto missing = ZipArchive::open_file(dir / k_name);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

} // namespace
} // namespace velmora::platform
