#include "platform/temporary_lock.hpp"

#include "platform/posix_spawn.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace velmora::platform {

// flock: the lock belongs to the open file, not to the process's other descriptors of it, so a
// sweep in this same process (another installation of a test run) meets it too.
struct TemporaryLock::Held {
    UniqueFd fd;
};

namespace {

bool same_file(const struct stat& one, const struct stat& other) {
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

// Locks `fd` without waiting and checks that `path` still names it: 0, EWOULDBLOCK when someone
// else holds it, ENOENT when the name now names nothing or something else.
int lock_named(int fd, const std::filesystem::path& path) {
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EINTR) {
            return errno;
        }
    }
    struct stat locked {};
    struct stat named {};
    if (::fstat(fd, &locked) != 0) {
        return errno;
    }
    if (::lstat(path.c_str(), &named) != 0) {
        return errno;
    }
    return same_file(locked, named) ? 0 : ENOENT;
}

} // namespace

TemporaryLock::TemporaryLock() = default;
TemporaryLock::~TemporaryLock() = default;
TemporaryLock::TemporaryLock(TemporaryLock&& other) noexcept = default;
TemporaryLock& TemporaryLock::operator=(TemporaryLock&& other) noexcept = default;

int TemporaryLock::lock_new(const std::filesystem::path& path, int fd, TemporaryLock& lock) {
    // A file's lock is taken through a descriptor of its own, so that closing the one that
    // writes it (before its rename) keeps the lock.
    const int held = fd >= 0
                         ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0)
                         : ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (held < 0) {
        return errno;
    }
    auto taken = std::make_unique<Held>(Held{UniqueFd(held)});
    const int error = lock_named(held, path);
    if (error != 0) {
        // A sweep holds it, and so removes it.
        return error == EWOULDBLOCK ? ENOENT : error;
    }
    lock.m_held = std::move(taken);
    return 0;
}

int TemporaryLock::try_lock(const std::filesystem::path& path, native::EntryKind kind,
                            TemporaryLock& lock) {
    if (kind != native::EntryKind::Directory && kind != native::EntryKind::Other) {
        return 0;
    }
    struct stat named {};
    if (::lstat(path.c_str(), &named) != 0) {
        return errno;
    }
    const bool directory = S_ISDIR(named.st_mode);
    if (!directory && !S_ISREG(named.st_mode)) {
        return 0;
    }
    // O_NONBLOCK and O_NOFOLLOW: whatever took the name since, opening it neither waits nor
    // goes elsewhere.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC |
                                            (directory ? O_DIRECTORY : 0));
    if (fd < 0) {
        return errno;
    }
    auto taken = std::make_unique<Held>(Held{UniqueFd(fd)});
    if (const int error = lock_named(fd, path); error != 0) {
        return error == ENOENT ? EWOULDBLOCK : error;
    }
    lock.m_held = std::move(taken);
    return 0;
}

} // namespace velmora::platform
