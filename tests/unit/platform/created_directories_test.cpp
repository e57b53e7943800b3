/*
 * Tests CreatedDirectories, which records the directories its create calls actually make and
 * removes the ones still empty when it is destroyed, unless keep was called. Directories that were
 * already there are not recorded, and a repeated create adds nothing. A directory that gains a
 * file stays, along with its ancestors. A move hands the record to the target. The interleaved
 * test checks that two records sharing new parents clean up fully in either order.
 */
#include "platform/file_operations.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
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
        // Only kept/empty exists beforehand, so this call records a and then a/b.
        ASSERT_EQ(created.create(dir / "kept/empty/a/b"), Result<void>());
        ASSERT_EQ(created.create(dir / "kept/empty/a/c"), Result<void>());
        ASSERT_EQ(created.create(dir / "kept/empty/a/c"), Result<void>()); // already there
        // Paths are listed in creation order: a (made on the way to a/b), then a/b, then a/c.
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
    // The empty c and d are gone; b holds the jar, so b and its parent a stay.
    EXPECT_EQ(tree_listing(dir.path()), (std::vector<std::string>{"a/", "a/b/", "a/b/other.jar"}));
}

// Two downloads under one new directory, each with its file, the second's beside the first's or
// in the first's own directory: when both fail, whichever ends first, nothing of them stays;
// when the second succeeds, it keeps the directories its file is in.
TEST(CreatedDirectoriesTest, TheLastOfTwoFailedPiecesOfWorkRemovesWhatTheFirstLeft) {
    // The first record makes org, org/ow2, org/ow2/asm and asm/9.8. With tree/9.8, the second
    // record adds org/ow2/tree and tree/9.8; with asm/9.8 the directory already exists, so it
    // records nothing.
    for (const std::string second_dir : {"org/ow2/tree/9.8", "org/ow2/asm/9.8"}) {
        for (const bool first_ends_first : {true, false}) {
            for (const bool second_keeps : {false, true}) {
                SCOPED_TRACE(::testing::Message()
                             << second_dir << ", first ends first: " << first_ends_first
                             << ", second keeps: " << second_keeps);
                TempDir dir;
                // in_place builds each record inside the optional, so reset can destroy it at a
                // chosen moment.
                std::optional<CreatedDirectories> first(std::in_place);
                std::optional<CreatedDirectories> second(std::in_place);
                ASSERT_EQ(first->create(dir / "org/ow2/asm/9.8"), Result<void>());
                write_file(dir / "org/ow2/asm/9.8/first.tmp", "first");
                ASSERT_EQ(second->create(dir / second_dir), Result<void>());
                write_file(dir / second_dir / "second.jar", "second");

                const auto end_first = [&] {
                    fs::remove(dir / "org/ow2/asm/9.8/first.tmp");
                    first.reset();
                };
                const auto end_second = [&] {
                    if (second_keeps) {
                        // keep stops the second from removing anything; the first's directories
                        // stay because they hold second.jar.
                        second->keep();
                    } else {
                        fs::remove(dir / second_dir / "second.jar");
                    }
                    second.reset();
                };
                // When the first ends first, its directories still hold second.jar and cannot go.
                // The empty listing expected for a failed second therefore means that dropping the
                // second also clears what the first left.
                if (first_ends_first) {
                    end_first();
                    end_second();
                } else {
                    end_second();
                    end_first();
                }
                // For tree/9.8 this lists org/, org/ow2/, org/ow2/tree/, org/ow2/tree/9.8/ and the
                // jar; for asm/9.8 it names asm in place of tree.
                const std::vector<std::string> kept{
                    "org/", "org/ow2/", fs::path(second_dir).parent_path().string() + "/",
                    second_dir + "/", second_dir + "/second.jar"};
                EXPECT_EQ(tree_listing(dir.path()),
                          second_keeps ? kept : std::vector<std::string>{});
            }
        }
    }
}

TEST(CreatedDirectoriesTest, KeptDirectoriesStayAndAMovedRecordIsDroppedOnce) {
    TempDir dir;
    {
        CreatedDirectories created;
        ASSERT_EQ(created.create(dir / "kept/x"), Result<void>());
        // After keep the record is empty, so the destructor removes nothing and kept/x stays.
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
    // Dropping the move target removed moved/y and moved, so only the kept tree is left.
    EXPECT_EQ(tree_listing(dir.path()), (std::vector<std::string>{"kept/", "kept/x/"}));
}

} // namespace
} // namespace velmora::platform
