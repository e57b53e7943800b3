#include "platform/os_error.hpp"
#include "platform/temp_file.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

namespace velmora::platform {
namespace {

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

} // namespace
} // namespace velmora::platform
