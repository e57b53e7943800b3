/*
 * Tests the platform file operations: removal, directory creation, renaming in either direction
 * and creating a temporary file beside a path must each refuse a path holding a NUL character.
 * Each refusal must give a fixed refusal text and leave untouched the directory that the path
 * names when cut at the NUL. The NulPathTest fixture writes victim/level.dat before each such test
 * and checks afterwards that it is still there and is the only entry. Two further tests run the
 * same calls on ordinary paths, repeated on a target that is already there or already gone. They
 * also check path_kind, entry_exists and read_whole_file on a file, a directory and missing
 * entries.
 */
#include "platform/file_operations.hpp"
#include "platform/temp_file.hpp"
#include "platform/utf8.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// A path to `dir`/victim with more after a NUL: cut at the NUL, it names the victim.
fs::path behind_nul(const fs::path& dir) {
    // The length constructor keeps all 8 characters, v-i-c-t-i-m, NUL and x. Built from the
    // literal alone, the string would stop at the NUL and name the victim directory itself.
    return dir / std::string("victim\0x", 8);
}

// The refusal's text for `dir`/victim behind a NUL, followed by `rest`.
std::string refusal(const fs::path& path, const std::string& rest = "") {
    return "Refusing the path \"" + path_text(path.parent_path() / "victim") + "\\u{0}x" + rest +
           "\": it holds a NUL character";
}

class NulPathTest : public ::testing::Test {
  protected:
    // Gives each NUL test a real directory under the name the path reaches when cut at the NUL,
    // with content it can check afterwards.
    void SetUp() override { write_file(m_dir / "victim" / "level.dat", "keep me"); }

    void expect_victim_intact() const {
        EXPECT_EQ(read_file(m_dir / "victim" / "level.dat"), "keep me");
        // The listing must be exactly {"victim"}, so a refused call must not leave a partial
        // directory, a temporary file or a renamed entry beside it.
        EXPECT_EQ(testing::directory_listing(m_dir.path()), std::vector<std::string>{"victim"});
    }

    TempDir m_dir;
};

TEST_F(NulPathTest, RemovalIsRefused) {
    const auto removed = platform::remove_tree(behind_nul(m_dir.path()));
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error(), refusal(behind_nul(m_dir.path())));
    expect_victim_intact();
}

TEST_F(NulPathTest, CreationIsRefused) {
    const fs::path target = behind_nul(m_dir.path()) / "sub";
    const auto created = platform::create_directories(target);
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error(),
              refusal(behind_nul(m_dir.path()), path_text(fs::path("x") / "sub").substr(1)));
    expect_victim_intact();
    // Nothing may be created under the name the path has when cut at the NUL.
    EXPECT_FALSE(fs::exists(m_dir / "victim" / "sub"));
}

TEST_F(NulPathTest, RenameIsRefusedEitherWay) {
    write_file(m_dir / "new.txt", "new");
    // The NUL path as the destination is refused, and so is the NUL path as the source below; both
    // give the message for the NUL path.
    const auto onto = platform::rename_path(m_dir / "new.txt", behind_nul(m_dir.path()));
    ASSERT_FALSE(onto);
    EXPECT_EQ(onto.error(), refusal(behind_nul(m_dir.path())));
    const auto from = platform::rename_path(behind_nul(m_dir.path()), m_dir / "moved");
    ASSERT_FALSE(from);
    EXPECT_EQ(from.error(), refusal(behind_nul(m_dir.path())));
    EXPECT_EQ(read_file(m_dir / "new.txt"), "new");
    EXPECT_FALSE(fs::exists(m_dir / "moved"));
    EXPECT_EQ(read_file(m_dir / "victim" / "level.dat"), "keep me");
}

TEST_F(NulPathTest, ATemporaryFileBesideItIsRefused) {
    // create_beside reports the refusal for the path it was asked to sit beside, and the listing
    // check afterwards proves no temporary file was made.
    const auto file = TempFile::create_beside(behind_nul(m_dir.path()));
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error(), refusal(behind_nul(m_dir.path())));
    expect_victim_intact();
}

TEST(FileOperationsTest, OrdinaryPathsWork) {
    TempDir dir;
    ASSERT_TRUE(platform::create_directories(dir / "a" / "b"));
    // Creating a directory that already exists still counts as success.
    ASSERT_TRUE(platform::create_directories(dir / "a" / "b")); // already there
    write_file(dir / "a" / "b" / "f", "x");
    ASSERT_TRUE(platform::rename_path(dir / "a" / "b" / "f", dir / "g"));
    EXPECT_EQ(read_file(dir / "g"), "x");
    ASSERT_TRUE(platform::remove_tree(dir / "a"));
    // Removing a tree that is already absent counts as success too.
    ASSERT_TRUE(platform::remove_tree(dir / "a")); // nothing there
    EXPECT_EQ(testing::directory_listing(dir.path()), std::vector<std::string>{"g"});
}

TEST(FileOperationsTest, WhatIsThereAndWhatItHolds) {
    TempDir dir;
    write_file(dir / "file", "content");
    ASSERT_TRUE(platform::create_directories(dir / "directory"));
    EXPECT_EQ(path_kind(dir / "file"), PathKind::File);
    EXPECT_EQ(path_kind(dir / "directory"), PathKind::Directory);
    EXPECT_EQ(path_kind(dir / "missing"), PathKind::Missing);
    // A path below a regular file reports Missing rather than an error.
    EXPECT_EQ(path_kind(dir / "file" / "below"), PathKind::Missing);
    EXPECT_TRUE(entry_exists(dir / "file"));
    EXPECT_TRUE(entry_exists(dir / "directory"));
    EXPECT_FALSE(entry_exists(dir / "missing"));

    EXPECT_EQ(read_whole_file(dir / "file"), "content");
    const auto missing = read_whole_file(dir / "missing");
    ASSERT_FALSE(missing);
    // The message ends with the system error number. 2 is ENOENT on POSIX and ERROR_FILE_NOT_FOUND
    // on Windows.
    EXPECT_TRUE(missing.error().ends_with("(os error 2)")) << missing.error();
    EXPECT_FALSE(read_whole_file(dir / "directory"));
}

} // namespace
} // namespace velmora::platform
