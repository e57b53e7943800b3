#include "platform/file_operations.hpp"
#include "platform/native_file.hpp"
#include "platform/os_error.hpp"
#include "platform/temp_file.hpp"
#include "platform/temporary_lock.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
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

TEST(OsErrorTest, SystemTextAndNumber) {
    EXPECT_EQ(os_error_message(ENOENT), "No such file or directory (os error 2)");
    EXPECT_EQ(os_error_message(std::make_error_code(std::errc::permission_denied)),
              "Permission denied (os error 13)");
}

TEST(TempFileTest, CommitReplacesTheTargetWhole) {
    TempDir dir;
    const auto target = dir / "file.json";
    write_file(target, std::string(5000, 'o'));
    auto file = TempFile::create_beside(target);
    ASSERT_TRUE(file) << file.error();
    EXPECT_EQ(file->path().parent_path(), dir.path());
    EXPECT_NE(file->path(), target);
    ASSERT_TRUE(file->write("new "));
    ASSERT_TRUE(file->write("content"));
    EXPECT_EQ(read_file(target), std::string(5000, 'o')) << "untouched until commit";
    ASSERT_TRUE(file->commit());
    EXPECT_EQ(read_file(target), "new content");
    EXPECT_EQ(testing::entry_count(dir.path()), 1U);
}

TEST(TempFileTest, DroppedUncommittedItIsRemoved) {
    TempDir dir;
    const auto target = dir / "file.json";
    write_file(target, "old");
    {
        auto file = TempFile::create_beside(target);
        ASSERT_TRUE(file);
        ASSERT_TRUE(file->write("half"));
        auto moved = std::move(*file);
        EXPECT_TRUE(std::filesystem::exists(moved.path()));
    }
    EXPECT_EQ(read_file(target), "old");
    EXPECT_EQ(testing::entry_count(dir.path()), 1U);
}

// Another run's sweep meets temporaries that a run is still writing (where links lead two runs
// into one directory): those stay, and their run publishes them after the sweep.
TEST(TemporaryNameTest, TheOnesARunIsStillWritingStay) {
    TempDir dir;
    auto file = TempFile::create_beside(dir / "server.jar");
    ASSERT_TRUE(file) << file.error();
    ASSERT_TRUE(file->write("being written"));
    auto tree = TempDirectory::create_beside(dir / "1.20.1");
    ASSERT_TRUE(tree) << tree.error();
    write_file(tree->path() / "1.20.1.json", "being written");
    write_file(dir / ".old.jar.0123456789ab.tmp", "stale");
    write_file(dir / ".1.19.0123456789ab.tmp" / "1.19.json", "stale");

    // What the sweep asks of each: their run holds them.
    TemporaryLock sweep;
    EXPECT_EQ(TemporaryLock::try_lock(file->path(), native::EntryKind::Other, sweep), EWOULDBLOCK);
    EXPECT_EQ(TemporaryLock::try_lock(tree->path(), native::EntryKind::Directory, sweep),
              EWOULDBLOCK);

    remove_stale_temporaries(dir.path());
    EXPECT_EQ(testing::entry_count(dir.path()), 2U);
    EXPECT_FALSE(fs::exists(dir / ".old.jar.0123456789ab.tmp"));
    EXPECT_FALSE(fs::exists(dir / ".1.19.0123456789ab.tmp"));
    // Still there to open, not only listed (Windows lists a file being removed until its last
    // handle goes).
    EXPECT_EQ(read_whole_file(file->path()), "being written");
    EXPECT_EQ(read_whole_file(tree->path() / "1.20.1.json"), "being written");

    ASSERT_TRUE(file->write(", and done"));
    ASSERT_TRUE(file->commit());
    ASSERT_TRUE(tree->commit(false));
    EXPECT_EQ(read_file(dir / "server.jar"), "being written, and done");
    EXPECT_EQ(read_file(dir / "1.20.1" / "1.20.1.json"), "being written");
    EXPECT_EQ(directory_listing(dir.path()), (std::vector<std::string>{"1.20.1", "server.jar"}));
}

// Putting back never replaces: a file standing at the name stays, and so does the one to put
// back.
TEST(RenameWithoutReplacingTest, AFileThereStays) {
    TempDir dir;
    write_file(dir / "parked", "old");
    write_file(dir / "launcher_profiles.json", "new");
    EXPECT_EQ(native::rename_without_replacing(dir / "parked", dir / "launcher_profiles.json"),
              std::make_error_code(std::errc::file_exists));
    EXPECT_EQ(read_file(dir / "parked"), "old");
    EXPECT_EQ(read_file(dir / "launcher_profiles.json"), "new");
    EXPECT_FALSE(native::rename_without_replacing(dir / "parked", dir / "free"));
    EXPECT_EQ(directory_listing(dir.path()),
              (std::vector<std::string>{"free", "launcher_profiles.json"}));
}

// The user's file that a killed replacement left aside: no sweep removes it, and where nothing
// stands at its name the newest one goes back; the others, and anything but a file, stay.
TEST(RestoreParkedFileTest, TheNewestGoesBackWhereNothingStands) {
    TempDir dir;
    const auto older = dir / ".profiles.json.00000000000a.kept";
    const auto newer = dir / ".profiles.json.00000000000b.kept";
    write_file(older, "older");
    write_file(newer, "newer");
    fs::last_write_time(older, fs::last_write_time(newer) - std::chrono::hours(1));
    fs::create_directory(dir / ".profiles.json.00000000000c.kept");
    write_file(dir / ".other.json.00000000000d.kept", "other");
    remove_stale_temporaries(dir.path());
    const auto parked = directory_listing(dir.path());
    ASSERT_EQ(parked.size(), 4U);

    restore_parked_file(dir / "profiles.json");
    EXPECT_EQ(read_file(dir / "profiles.json"), "newer");
    EXPECT_EQ(directory_listing(dir.path()),
              (std::vector<std::string>{".other.json.00000000000d.kept",
                                        ".profiles.json.00000000000a.kept",
                                        ".profiles.json.00000000000c.kept", "profiles.json"}));

    // A file stands now: the older one stays aside.
    restore_parked_file(dir / "profiles.json");
    EXPECT_EQ(read_file(dir / "profiles.json"), "newer");
    EXPECT_EQ(read_file(older), "older");
}

} // namespace
} // namespace velmora::platform
