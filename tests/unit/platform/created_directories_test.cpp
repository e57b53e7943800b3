#include "platform/file_operations.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::tree_listing;
using testing::write_file;

TEST(CreatedDirectoriesTest, RecordsOnlyWhatItMadeAndRemovesOnlyThatWhenDropped) {
    TempDir dir;
    fs::create_directories(dir / "kept/empty");
    {
        CreatedDirectories created;
        ASSERT_EQ(created.create(dir / "kept/empty/a/b"), Result<void>());
        ASSERT_EQ(created.create(dir / "kept/empty/a/c"), Result<void>());
        ASSERT_EQ(created.create(dir / "kept/empty/a/c"), Result<void>()); // already there
        EXPECT_EQ(created.paths(),
                  (std::vector<fs::path>{dir / "kept/empty/a", dir / "kept/empty/a/b",
                                         dir / "kept/empty/a/c"}));
    }
    // The empty directory that was there before stays.
    EXPECT_EQ(tree_listing(dir.path()), (std::vector<std::string>{"kept/", "kept/empty/"}));
}

TEST(CreatedDirectoriesTest, ADirectoryThatHoldsSomethingStaysWithThoseAboveIt) {
    TempDir dir;
    {
        CreatedDirectories created;
        ASSERT_EQ(created.create(dir / "a/b/c/d"), Result<void>());
        write_file(dir / "a/b/other.jar", "other");
    }
    EXPECT_EQ(tree_listing(dir.path()), (std::vector<std::string>{"a/", "a/b/", "a/b/other.jar"}));
}

TEST(CreatedDirectoriesTest, KeptDirectoriesStayAndAMovedRecordIsDroppedOnce) {
    TempDir dir;
    {
        CreatedDirectories created;
        ASSERT_EQ(created.create(dir / "kept/x"), Result<void>());
        created.keep();
        EXPECT_EQ(created.paths(), std::vector<fs::path>{});
    }
    {
        CreatedDirectories moved;
        {
            CreatedDirectories created;
            ASSERT_EQ(created.create(dir / "moved/y"), Result<void>());
            moved = std::move(created);
        }
        // The record went with the move: the directories are still there.
        EXPECT_EQ(tree_listing(dir / "moved"), std::vector<std::string>{"y/"});
    }
    EXPECT_EQ(tree_listing(dir.path()), (std::vector<std::string>{"kept/", "kept/x/"}));
}

} // namespace
} // namespace velmora::platform
