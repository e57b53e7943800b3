#include "platform/temp_file.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace velmora::platform {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

TEST(ReplaceFileTest, KeepingNothingPutsANewFileInPlaceOfALink) {
    TempDir dir;
    write_file(dir / "real.json", "old");
    std::filesystem::permissions(dir / "real.json", std::filesystem::perms::owner_read |
                                                        std::filesystem::perms::owner_write);
    std::filesystem::create_symlink("real.json", dir / "link.json");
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
        const auto result = replace_file(dir / "taken", "new", keep);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), "Is a directory (os error 21)");
        EXPECT_EQ(testing::entry_count(dir.path()), 1U);
    }
}

TEST(TempFileTest, FailuresCarryTheSystemText) {
    TempDir dir;
    const auto missing = TempFile::create_beside(dir / "missing" / "file");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");

    // A directory in the target's place: the rename fails and the temporary file goes.
    std::filesystem::create_directory(dir / "taken");
    auto file = TempFile::create_beside(dir / "taken");
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->write("x"));
    const auto committed = file->commit();
    ASSERT_FALSE(committed);
    EXPECT_EQ(committed.error(), "Is a directory (os error 21)");
    EXPECT_EQ(testing::entry_count(dir.path()), 1U);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "taken"));
}

} // namespace
} // namespace velmora::platform
