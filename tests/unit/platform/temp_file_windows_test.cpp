#include "platform/temp_file.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace velmora::platform {
namespace {

using testing::read_file;
using testing::TempDir;

TEST(TempFileWindowsTest, FailuresCarryTheSystemText) {
    TempDir dir;
    const auto missing = TempFile::create_beside(dir / "missing" / "file");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");

    // A directory in the target's place: the rename is refused and the temporary file goes.
    std::filesystem::create_directory(dir / "taken");
    auto file = TempFile::create_beside(dir / "taken");
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->write("x"));
    const auto committed = file->commit();
    ASSERT_FALSE(committed);
    EXPECT_TRUE(committed.error().ends_with(" (os error 5)")) << committed.error();
    EXPECT_EQ(testing::entry_count(dir.path()), 1U);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "taken"));
}

TEST(TempFileWindowsTest, AFailedReplaceLeavesTheEarlierFileAndNoTemporaryFile) {
    TempDir dir;
    std::filesystem::create_directory(dir / "taken");
    for (const auto keep : {KeepExisting::Nothing, KeepExisting::LinkAndMode}) {
        const auto result = replace_file(dir / "taken", "new", keep);
        ASSERT_FALSE(result);
        EXPECT_TRUE(result.error().ends_with(" (os error 5)")) << result.error();
        EXPECT_EQ(testing::entry_count(dir.path()), 1U);
    }
}

bool read_only(const std::filesystem::path& path) {
    return (std::filesystem::status(path).permissions() & std::filesystem::perms::owner_write) ==
           std::filesystem::perms::none;
}

// A read-only file is replaced as on POSIX, where only the directory's permissions count;
// but the user's own file (the profiles file) fails as a write in place would, and stays as it
// was.
TEST(TempFileWindowsTest, AReadOnlyFileIsReplacedUnlessItIsTheUsersOwnFile) {
    TempDir dir;
    const auto target = dir / "file.json";
    for (const auto keep : {KeepExisting::Nothing, KeepExisting::LinkAndMode}) {
        ASSERT_TRUE(replace_file(target, "old", KeepExisting::Nothing));
        std::filesystem::permissions(target, std::filesystem::perms::owner_read |
                                                 std::filesystem::perms::group_read |
                                                 std::filesystem::perms::others_read);
        ASSERT_TRUE(read_only(target));
        const auto replaced = replace_file(target, "new", keep);
        if (keep == KeepExisting::LinkAndMode) {
            ASSERT_FALSE(replaced);
            EXPECT_EQ(replaced.error(), "Permission denied (os error 13)");
            EXPECT_EQ(read_file(target), "old");
            EXPECT_TRUE(read_only(target));
        } else {
            ASSERT_TRUE(replaced) << replaced.error();
            EXPECT_EQ(read_file(target), "new");
            EXPECT_FALSE(read_only(target));
        }
        EXPECT_EQ(testing::entry_count(dir.path()), 1U);
        std::filesystem::permissions(target, std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::add);
    }
}

} // namespace
} // namespace velmora::platform
