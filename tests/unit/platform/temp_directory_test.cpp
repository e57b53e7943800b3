/*
 * Tests staged directories, temporary names and the directory lock. A staged tree is built under a
 * hidden temporary name beside its target. It then either takes the target's name on commit, or is
 * removed with all its contents when dropped uncommitted. is_temporary_name decides which entries
 * remove_stale_temporaries may delete, and the sweep looks only at the given directory's own
 * entries. DirectoryLock is checked for making a second holder wait until the first lets go, for
 * calling the waiting callback, and for error text that names the directory.
 */
#include "platform/directory_lock.hpp"
#include "platform/temp_file.hpp"

#include "support/held_lock.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;
using testing::directory_listing;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

TEST(TempDirectoryTest, CommitPutsTheTreeInPlaceOnlyWhenTheTargetIsFree) {
    TempDir dir;
    const auto target = dir / "instance";
    // create_beside puts the staged tree in the target's own parent, under a name that
    // is_temporary_name accepts; the two checks below pin both down.
    auto staged = TempDirectory::create_beside(target);
    ASSERT_TRUE(staged) << staged.error();
    EXPECT_EQ(staged->path().parent_path(), dir.path());
    EXPECT_TRUE(is_temporary_name(staged->path().filename().native()));
    write_file(staged->path() / "patches" / "a.json", "new");
    EXPECT_FALSE(fs::exists(target)) << "nothing at the target before the commit";
    // With false, commit only succeeds where nothing stands at the target; the listing after it
    // shows the staged name is gone.
    ASSERT_TRUE(staged->commit(false));
    EXPECT_EQ(read_file(target / "patches" / "a.json"), "new");
    EXPECT_EQ(directory_listing(dir.path()), std::vector<std::string>{"instance"});

    auto second = TempDirectory::create_beside(target);
    ASSERT_TRUE(second);
    write_file(second->path() / "other", "x");
    // The target exists now, so the non-replacing commit is refused with EEXIST's text and the
    // first tree keeps its content.
    const auto refused = second->commit(false);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "File exists (os error 17)");
    EXPECT_EQ(read_file(target / "patches" / "a.json"), "new");
}

TEST(TempDirectoryTest, ReplacingSwapsTheWholeOldTreeOut) {
    TempDir dir;
    const auto target = dir / "1.20.1";
    write_file(target / "old.json", "old");
    write_file(target / "deep" / "old.jar", "old");
    auto staged = TempDirectory::create_beside(target);
    ASSERT_TRUE(staged);
    write_file(staged->path() / "new.json", "new");
    // With true, the old tree is swapped out; the listing of the parent shows neither it nor the
    // staged name survives.
    ASSERT_TRUE(staged->commit(true));
    EXPECT_EQ(directory_listing(target), std::vector<std::string>{"new.json"});
    EXPECT_EQ(directory_listing(dir.path()), std::vector<std::string>{"1.20.1"})
        << "the old tree is gone, not left aside";
}

TEST(TempDirectoryTest, DroppedUncommittedItIsRemovedWithEverythingInIt) {
    TempDir dir;
    write_file(dir / "instance" / "keep", "old");
    {
        auto staged = TempDirectory::create_beside(dir / "instance");
        ASSERT_TRUE(staged);
        write_file(staged->path() / "a" / "b" / "c.json", "half");
        // The moved-to object now owns the staged tree; leaving the block destroys it, which
        // removes the whole tree but leaves the neighbouring "instance" untouched.
        auto moved = std::move(*staged);
        EXPECT_TRUE(fs::exists(moved.path()));
    }
    EXPECT_EQ(directory_listing(dir.path()), std::vector<std::string>{"instance"});
    EXPECT_EQ(read_file(dir / "instance" / "keep"), "old");
}

TEST(TemporaryNameTest, OnlyOurOwnFormIsTaken) {
    struct Case {
        const char* name;
        bool temporary;
    };
    // As the cases show, the accepted form is a leading dot, a non-empty name, a dot, exactly
    // twelve lowercase hex digits, and ".tmp" at the very end.
    for (const Case& c : std::initializer_list<Case>{
             {".server.jar.0123456789ab.tmp", true},
             {".Velmora Gen1 Fabric 1.20.1.zip.ffffffffffff.tmp", true},
             {".x.000000000000.tmp", true},
             {"server.jar.0123456789ab.tmp", false},   // not hidden
             {"..0123456789ab.tmp", false},            // no name
             {".server.jar.0123456789a.tmp", false},   // 11 digits
             {".server.jar.0123456789abc.tmp", false}, // 13 digits
             {".server.jar.0123456789AB.tmp", false},  // upper case
             {".server.jar.0123456789ab.tmpx", false},
             {".server.jar.0123456789ab", false},
             {".tmp", false},
             {"", false},
         }) {
        EXPECT_EQ(is_temporary_name(c.name), c.temporary) << c.name;
    }
}

TEST(TemporaryNameTest, StaleOnesAreRemovedAndNothingElse) {
    TempDir dir;
    write_file(dir / ".server.jar.0123456789ab.tmp", "partial");
    // A stale temporary directory with contents goes whole, not only when empty.
    write_file(dir / ".Velmora.0123456789ab.tmp" / "patches" / "x.json", "partial");
    write_file(dir / "server.jar", "keep");
    write_file(dir / ".hidden", "keep");
    // One level down is out of reach of the sweep, so this one must stay.
    write_file(dir / "libraries" / ".a.jar.0123456789ab.tmp", "not this level");
    remove_stale_temporaries(dir.path());
    EXPECT_EQ(directory_listing(dir.path()),
              (std::vector<std::string>{".hidden", "libraries", "server.jar"}));
    EXPECT_TRUE(fs::exists(dir / "libraries" / ".a.jar.0123456789ab.tmp"));
    // A directory that does not exist is passed over quietly.
    remove_stale_temporaries(dir / "missing"); // nothing to do, no failure
}

TEST(DirectoryLockTest, ASecondHolderWaitsUntilTheFirstLetsGo) {
    TempDir dir;
    // The callback is the notice of waiting; with nobody holding the lock it must not run.
    auto first = DirectoryLock::acquire(dir.path(), [] { FAIL() << "nobody held it"; });
    ASSERT_TRUE(first) << first.error();
    EXPECT_TRUE(directory_listing(dir.path()).empty()) << "the lock leaves no file behind";

    std::atomic<bool> told{false};
    std::atomic<bool> locked{false};
    // flock locks belong to the open file, so a second open in this process contends as
    // another process would.
    std::thread second([&] {
        // Blocks in this thread: told becomes true once it finds the lock held, locked only after
        // acquire returns.
        auto lock = DirectoryLock::acquire(dir.path(), [&] { told = true; });
        locked = static_cast<bool>(lock);
    });
    // Spin until a waiter is seen, so the checks below run while the second thread is still
    // blocked.
    while (!testing::someone_waits_for_lock(dir.path())) {
        std::this_thread::yield();
    }
    EXPECT_TRUE(told.load());
    EXPECT_FALSE(locked.load());
    // Assigning a failure destroys the held DirectoryLock, releasing the lock so the second
    // acquire can return.
    first = fail("released"); // drops the lock
    second.join();
    EXPECT_TRUE(locked.load());
}

TEST(DirectoryLockTest, FailuresNameTheDirectory) {
    TempDir dir;
    const auto missing = dir / "missing";
    // No callback is given; the failure comes from the path itself, before any wait.
    const auto result = DirectoryLock::acquire(missing, {});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Could not lock the directory " + missing.native() +
                                  ": No such file or directory (os error 2)");
    write_file(dir / "file", "x");
    const auto not_dir = DirectoryLock::acquire(dir / "file", {});
    ASSERT_FALSE(not_dir);
    // Only the system part of the text is matched here.
    EXPECT_NE(not_dir.error().find("Not a directory (os error 20)"), std::string::npos);
}

} // namespace
} // namespace velmora::platform
