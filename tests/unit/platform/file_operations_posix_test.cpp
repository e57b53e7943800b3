#include "platform/file_operations.hpp"
#include "platform/temp_file.hpp"
#include "platform/temporary_lock.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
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

// Links are followed to what they name; a link to nothing is there as an entry only.
TEST(PathKindTest, FollowsLinks) {
    TempDir dir;
    write_file(dir / "file", "x");
    fs::create_directory(dir / "directory");
    fs::create_symlink(dir / "file", dir / "to file");
    fs::create_directory_symlink(dir / "directory", dir / "to directory");
    fs::create_symlink(dir / "missing", dir / "to nothing");
    EXPECT_EQ(path_kind(dir / "to file"), PathKind::File);
    EXPECT_EQ(path_kind(dir / "to directory"), PathKind::Directory);
    EXPECT_EQ(path_kind(dir / "to nothing"), PathKind::Missing);
    EXPECT_TRUE(entry_exists(dir / "to nothing"));
    EXPECT_EQ(path_kind("/dev/null"), PathKind::Other);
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

// What a live run is still writing stays, though another run's sweep reaches it: a file (also
// once closed for its rename), a directory being filled, a download's file. What nobody holds
// goes.
TEST(RemoveStaleTemporariesTest, LeavesWhatARunStillHolds) {
    TempDir dir;
    fs::create_directories(dir / "libraries" / "org");
    auto open_file = TempFile::create_beside(dir / "libraries" / "a.jar");
    ASSERT_TRUE(open_file) << open_file.error();
    ASSERT_TRUE(open_file->write("half"));
    auto closed_file = TempFile::create_beside(dir / "libraries" / "org" / "b.jar");
    ASSERT_TRUE(closed_file) << closed_file.error();
    ASSERT_TRUE(closed_file->close());
    auto directory = TempDirectory::create_beside(dir / "libraries" / "1.20.1");
    ASSERT_TRUE(directory) << directory.error();
    write_file(directory->path() / "1.20.1.json", "{}");
    const std::vector<fs::path> held{open_file->path(), closed_file->path(), directory->path()};
    const std::vector<fs::path> stale{dir / "libraries" / ".c.jar.0123456789ab.tmp",
                                      dir / "libraries" / "org" / ".d.jar.00000000beef.tmp",
                                      dir / "libraries" / ".1.16.5.abcdefabcdef.tmp" / "x.json"};
    for (const auto& path : stale) {
        write_file(path, "stale");
    }

    remove_stale_temporaries(dir / "libraries", true);
    for (const auto& path : held) {
        EXPECT_TRUE(fs::exists(path)) << path;
    }
    EXPECT_EQ(read_file(open_file->path()), "half");
    EXPECT_TRUE(fs::exists(directory->path() / "1.20.1.json"));
    for (const auto& path : stale) {
        EXPECT_FALSE(fs::exists(path)) << path;
    }
    EXPECT_FALSE(fs::exists(dir / "libraries" / ".1.16.5.abcdefabcdef.tmp"));

    // Once committed or dropped, nothing of them is held or left.
    ASSERT_TRUE(open_file->commit());
    ASSERT_TRUE(directory->commit(false));
    closed_file = fail("dropped");
    remove_stale_temporaries(dir / "libraries", true);
    EXPECT_EQ(read_file(dir / "libraries" / "a.jar"), "half");
    EXPECT_EQ(read_file(dir / "libraries" / "1.20.1" / "1.20.1.json"), "{}");
    EXPECT_EQ(testing::directory_listing(dir / "libraries" / "org"), std::vector<std::string>{});
}

// The sweep and a run that has just made a temporary meet at its lock: whichever takes it first
// has it; the run that finds the sweep there makes another.
TEST(TemporaryLockTest, TheFirstToLockATemporaryHasIt) {
    TempDir dir;
    const fs::path path = dir / ".a.jar.0123456789ab.tmp";
    write_file(path, "");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    {
        TemporaryLock sweep;
        ASSERT_EQ(TemporaryLock::try_lock(path, native::EntryKind::Other, sweep), 0);
        TemporaryLock run;
        EXPECT_EQ(TemporaryLock::lock_new(path, fd, run), ENOENT);
    }
    TemporaryLock run;
    ASSERT_EQ(TemporaryLock::lock_new(path, fd, run), 0);
    ::close(fd); // the lock outlives the descriptor it was taken through
    TemporaryLock sweep;
    EXPECT_EQ(TemporaryLock::try_lock(path, native::EntryKind::Other, sweep), EWOULDBLOCK);

    // A name that no longer names the file made there (swept, and another file since) is not
    // the run's to lock.
    const fs::path swapped = dir / ".b.jar.0123456789ab.tmp";
    write_file(swapped, "");
    const int made = ::open(swapped.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(made, 0);
    fs::remove(swapped);
    write_file(swapped, "another");
    TemporaryLock late;
    EXPECT_EQ(TemporaryLock::lock_new(swapped, made, late), ENOENT);
    ::close(made);
}

} // namespace
} // namespace velmora::platform
