#include "platform/file_operations.hpp"
#include "platform/temp_file.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// A tree with links at every depth to things outside it: removing it leaves those alone.
TEST(RemoveTreeTest, NeverEntersALink) {
    TempDir dir;
    write_file(dir / "outside" / "folder" / "keep.txt", "folder");
    write_file(dir / "outside" / "file.txt", "file");
    write_file(dir / "tree" / "a" / "b" / "own.txt", "own");
    fs::create_directory_symlink(dir / "outside" / "folder", dir / "tree" / "a" / "b" / "folder");
    fs::create_symlink(dir / "outside" / "file.txt", dir / "tree" / "a" / "file.txt");
    fs::create_symlink(dir / "nowhere", dir / "tree" / "dangling");

    ASSERT_TRUE(remove_tree(dir / "tree"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "tree")));
    EXPECT_EQ(read_file(dir / "outside" / "folder" / "keep.txt"), "folder");
    EXPECT_EQ(read_file(dir / "outside" / "file.txt"), "file");

    // A link given itself goes as the link.
    fs::create_directory_symlink(dir / "outside" / "folder", dir / "link");
    ASSERT_TRUE(remove_tree(dir / "link"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "link")));
    EXPECT_EQ(read_file(dir / "outside" / "folder" / "keep.txt"), "folder");
}

TEST(CanonicalPathTest, ResolvesLinksAndDotsAndNamesAMissingPath) {
    TempDir dir;
    fs::create_directories(dir / "real" / "sub");
    fs::create_directory_symlink(dir / "real", dir / "link");
    const auto resolved = canonical_path(dir / "link" / "sub" / ".." / "sub");
    ASSERT_TRUE(resolved) << resolved.error();
    EXPECT_EQ(*resolved, fs::canonical(dir.path()) / "real" / "sub");

    const auto missing = canonical_path(dir / "missing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

TEST(RemoveStaleTemporariesTest, WalksRealDirectoriesOnly) {
    TempDir dir;
    const std::string leftover = ".x.json.0123456789ab.tmp";
    write_file(dir / "outside" / leftover, "not ours");
    write_file(dir / "libraries" / "org" / leftover, "stale");
    write_file(dir / "libraries" / "org" / "x.json", "kept");
    fs::create_directory_symlink(dir / "outside", dir / "libraries" / "linked");

    remove_stale_temporaries(dir / "libraries", true);
    EXPECT_EQ(testing::directory_listing(dir / "libraries" / "org"),
              std::vector<std::string>{"x.json"});
    EXPECT_EQ(read_file(dir / "outside" / leftover), "not ours");
}

} // namespace
} // namespace velmora::platform
