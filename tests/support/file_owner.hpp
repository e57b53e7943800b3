#pragma once

// A file's owner, group and mode, read and set through the POSIX calls.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>

namespace velmora::testing {

struct FileOwner {
    uid_t user = 0;
    gid_t group = 0;
    mode_t mode = 0; // the permission bits with set-id and sticky

    bool operator==(const FileOwner&) const = default;
};

inline void PrintTo(const FileOwner& owner, std::ostream* out) {
    *out << owner.user << ":" << owner.group << " " << std::oct << owner.mode << std::dec;
}

inline FileOwner owner_of(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return {info.st_uid, info.st_gid, static_cast<mode_t>(info.st_mode & 07777)};
}

inline void set_owner(const std::filesystem::path& path, const FileOwner& owner) {
    ASSERT_EQ(::chown(path.c_str(), owner.user, owner.group), 0) << path;
    ASSERT_EQ(::chmod(path.c_str(), owner.mode), 0) << path;
}

} // namespace velmora::testing
