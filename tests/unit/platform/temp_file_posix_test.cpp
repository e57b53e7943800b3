/*
 * Tests on POSIX how replace_file keeps or drops what the earlier file had, and how failures leave
 * it. With KeepExisting::Nothing a symbolic link is swapped for a plain file. With LinkAndMode the
 * new content goes through the link to the file it names and keeps that file's mode. As root it
 * also keeps the file's owner and group. A failed replacement leaves the earlier entry and no
 * temporary file beside it. The ownership cases take another user's ids on a separate thread
 * through run_as_user, so they skip unless the process runs as root.
 */
#include "platform/temp_file.hpp"

#include "support/file_owner.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace velmora::platform {
namespace {

using testing::FileOwner;
using testing::owner_of;
using testing::read_file;
using testing::set_owner;
using testing::TempDir;
using testing::write_file;

TEST(ReplaceFileTest, KeepingNothingPutsANewFileInPlaceOfALink) {
    TempDir dir;
    write_file(dir / "real.json", "old");
    std::filesystem::permissions(dir / "real.json", std::filesystem::perms::owner_read |
                                                        std::filesystem::perms::owner_write);
    std::filesystem::create_symlink("real.json", dir / "link.json");
    // The link itself is replaced by a regular file; real.json keeps "old", and two entries mean
    // no temporary was left.
    ASSERT_TRUE(replace_file(dir / "link.json", "new", KeepExisting::Nothing));
    EXPECT_FALSE(std::filesystem::is_symlink(dir / "link.json"));
    EXPECT_EQ(read_file(dir / "link.json"), "new");
    EXPECT_EQ(read_file(dir / "real.json"), "old");
    EXPECT_EQ(testing::entry_count(dir.path()), 2U);
}

TEST(ReplaceFileTest, KeepingLinkAndModeWritesThroughTheLinkWithTheEarlierMode) {
    TempDir dir;
    write_file(dir / "real.json", "old");
    const auto mode = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
    std::filesystem::permissions(dir / "real.json", mode);
    std::filesystem::create_symlink("real.json", dir / "link.json");
    // The link survives, and the file it names gets the new content with its 0600 mode unchanged.
    ASSERT_TRUE(replace_file(dir / "link.json", "new", KeepExisting::LinkAndMode));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.json"));
    EXPECT_EQ(read_file(dir / "real.json"), "new");
    EXPECT_EQ(std::filesystem::status(dir / "real.json").permissions(), mode);
    EXPECT_EQ(testing::entry_count(dir.path()), 2U);
}

TEST(ReplaceFileTest, AFailedWriteLeavesTheEarlierFileAndNoTemporaryFile) {
    TempDir dir;
    std::filesystem::create_directory(dir / "taken");
    for (const auto keep : {KeepExisting::Nothing, KeepExisting::LinkAndMode}) {
        // dir/taken is a directory, so both modes fail with EISDIR's text, and the listing still
        // holds only that directory.
        const auto result = replace_file(dir / "taken", "new", keep);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), "Is a directory (os error 21)");
        EXPECT_EQ(testing::entry_count(dir.path()), 1U);
    }
}

// Used both as the user id and the group id that run_as_user switches to, and as owner in the
// cases below.
constexpr uid_t k_user = 65534;

// Runs `work` on a thread of its own with the user's ids and no supplementary groups. Linux keeps
// ids per thread (the C library changes them for every thread at once; the system calls do not),
// so the rest of the test process stays root. False when the ids cannot be taken (not root).
template <typename Work> bool run_as_user(Work work) {
    // Written on the thread and read only after join, which orders the two accesses.
    bool switched = false;
    std::thread([&] {
        // Groups, then gid, then uid: once the uid is no longer root the others can no longer be
        // changed. The && chain stops at the first failure, and work then never runs.
        switched = ::syscall(SYS_setgroups, 0, nullptr) == 0 &&
                   ::syscall(SYS_setresgid, k_user, k_user, k_user) == 0 &&
                   ::syscall(SYS_setresuid, k_user, k_user, k_user) == 0;
        if (switched) {
            work();
        }
    }).join();
    // Taking other ids made the process undumpable, which the sanitizers' exit checks need.
    ::prctl(PR_SET_DUMPABLE, 1);
    return switched;
}

TEST(ReplaceFileTest, KeepingLinkAndModeAsRootKeepsTheOwnerGroupAndMode) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can give a file to another user";
    }
    // Root may write a read-only file in place, so it is replaced too.
    for (const FileOwner owner : {FileOwner{12345, 23456, 0640}, FileOwner{12345, 23456, 0444},
                                  FileOwner{12345, 23456, 02644}}) {
        TempDir dir;
        write_file(dir / "profiles.json", "old");
        set_owner(dir / "profiles.json", owner);
        const auto result = replace_file(dir / "profiles.json", "new", KeepExisting::LinkAndMode);
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ(read_file(dir / "profiles.json"), "new");
        // The whole owner, group and mode triple must match the one set before the replacement.
        EXPECT_EQ(owner_of(dir / "profiles.json"), owner);
        EXPECT_EQ(testing::entry_count(dir.path()), 1U);
    }
}

// check_replaceable() asks beforehand what the replacement asks, with the same answer.
TEST(ReplaceFileTest, KeepingLinkAndModeForAUserRefusesWhatTheUserMayNotWriteOrOwn) {
    struct Case {
        std::string name;
        FileOwner before;
        std::string error; // empty: replaced
        FileOwner after;
        // By default the user owns the directory, so a temporary file may be created beside the
        // target unless a case overrides this.
        FileOwner directory = {k_user, k_user, 0755};
    };
    // The writable root file still fails (EPERM): the user may write it but cannot keep root as
    // its owner. For the foreign group the replacement goes through with the user's own group
    // instead.
    const std::vector<Case> cases{
        {"the user's read-only file",
         {k_user, k_user, 0444},
         "Permission denied (os error 13)",
         {k_user, k_user, 0444}},
        {"root's file", {0, 0, 0644}, "Permission denied (os error 13)", {0, 0, 0644}},
        {"root's file that anyone may write",
         {0, 0, 0666},
         "Operation not permitted (os error 1)",
         {0, 0, 0666}},
        {"the user's file under a group the user is not in",
         {k_user, 23456, 0640},
         "",
         {k_user, k_user, 0640}},
        {"the user's file in root's directory",
         {k_user, k_user, 0644},
         "Permission denied (os error 13)",
         {k_user, k_user, 0644},
         {0, 0, 0755}},
    };
    for (const auto& c : cases) {
        TempDir dir;
        write_file(dir / "profiles.json", "old");
        set_owner(dir / "profiles.json", c.before);
        set_owner(dir.path(), c.directory);
        // Filled inside the other user's thread and read after run_as_user has joined it.
        Result<void> checked;
        Result<void> result;
        if (!run_as_user([&] {
                checked = check_replaceable(dir / "profiles.json");
                result = replace_file(dir / "profiles.json", "new", KeepExisting::LinkAndMode);
            })) {
            // Skips at the first case, before any expectation is checked.
            GTEST_SKIP() << "cannot take another user's ids (the test needs root)";
        }
        // An empty expected error means success, so check_replaceable must agree with the
        // replacement in both outcome and text.
        EXPECT_EQ(checked ? "" : checked.error(), c.error) << c.name;
        EXPECT_EQ(result ? "" : result.error(), c.error) << c.name;
        EXPECT_EQ(read_file(dir / "profiles.json"), c.error.empty() ? "new" : "old") << c.name;
        EXPECT_EQ(owner_of(dir / "profiles.json"), c.after) << c.name;
        // One entry, whether replaced or refused: no temporary file is left behind.
        EXPECT_EQ(testing::entry_count(dir.path()), 1U) << c.name;
    }
}

TEST(TempFileTest, FailuresCarryTheSystemText) {
    TempDir dir;
    // The parent directory is missing, so creation itself fails, with ENOENT's text.
    const auto missing = TempFile::create_beside(dir / "missing" / "file");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");

    // A directory in the target's place: the rename fails and the temporary file goes.
    std::filesystem::create_directory(dir / "taken");
    auto file = TempFile::create_beside(dir / "taken");
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->write("x"));
    // The write has succeeded, so the failure comes from commit alone.
    const auto committed = file->commit();
    ASSERT_FALSE(committed);
    EXPECT_EQ(committed.error(), "Is a directory (os error 21)");
    EXPECT_EQ(testing::entry_count(dir.path()), 1U);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "taken"));
}

} // namespace
} // namespace velmora::platform
