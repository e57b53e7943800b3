/*
 * Checks the lifetime rules of TempDir: each instance gets its own empty, absolute directory, and
 * destruction removes the directory with all its content. A given prefix starts the directory
 * name, a move hands removal to the new owner, and read_file throws for a missing file.
 */
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

TEST(TempDir, IsFreshAbsoluteAndRemovedWithItsContent) {
    fs::path kept;
    {
        TempDir first;
        TempDir second;
        kept = first.path();
        EXPECT_NE(first.path(), second.path());
        EXPECT_TRUE(first.path().is_absolute());
        EXPECT_TRUE(fs::is_empty(first.path()));
        write_file(first / "a/b/c.txt", "content");
        EXPECT_EQ(read_file(first / "a/b/c.txt"), "content");
        // A directory without write permission must not keep it from being removed.
        fs::permissions(first / "a/b", fs::perms::owner_read | fs::perms::owner_exec);
    }
    EXPECT_FALSE(fs::exists(kept));
}

TEST(TempDir, PrefixNamesTheDirectory) {
    TempDir dir("velmora-prefix-check");
    EXPECT_TRUE(dir.path().filename().string().starts_with("velmora-prefix-check-"));
}

TEST(TempDir, MovedDirectoryIsRemovedOnceByItsNewOwner) {
    fs::path kept;
    {
        TempDir original;
        kept = original.path();
        TempDir moved(std::move(original));
        EXPECT_EQ(moved.path(), kept);
        // The moved-from object holds an empty path, so its own destructor has nothing to remove.
        EXPECT_TRUE(original.path().empty());
        EXPECT_TRUE(fs::exists(kept));
    }
    EXPECT_FALSE(fs::exists(kept));
}

TEST(TempDir, ReadingAMissingFileThrows) {
    TempDir dir;
    EXPECT_THROW((void)read_file(dir / "missing"), std::runtime_error);
}

} // namespace
} // namespace velmora::testing
