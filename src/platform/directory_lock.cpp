/*
 * Locks a directory with an exclusive flock on a descriptor opened on the directory itself. It
 * tries once without blocking; only when another holder has the lock (EWOULDBLOCK) does it run the
 * caller's hook and then block until the lock is free. The lock lasts as long as the descriptor,
 * which the object owns and closes on destruction or move-assignment; a moved-from object holds -1
 * and closes nothing.
 */
#include "platform/directory_lock.hpp"

#include "platform/file_operations.hpp"
#include "platform/os_error.hpp"
#include "platform/utf8.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace velmora::platform {

namespace {

Result<void> lock_failure(const std::filesystem::path& dir, int error) {
    return fail("Could not lock the directory " + path_text(dir) + ": " + os_error_message(error));
}

} // namespace

Result<DirectoryLock> DirectoryLock::acquire(const std::filesystem::path& dir,
                                             const std::function<void()>& before_wait) {
    VELMORA_TRY(check_no_nul(dir));
    // O_CLOEXEC: a started server must not inherit (and so keep) the lock.
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        VELMORA_TRY(lock_failure(dir, errno));
    }
    // The descriptor is wrapped at once, so each failing return below closes it.
    DirectoryLock lock(fd);
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        return lock;
    }
    if (errno != EWOULDBLOCK) {
        VELMORA_TRY(lock_failure(dir, errno));
    }
    if (before_wait) {
        before_wait();
    }
    // A signal that interrupts the blocking wait (EINTR) restarts it; any other error fails.
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            VELMORA_TRY(lock_failure(dir, errno));
        }
    }
    return lock;
}

DirectoryLock::DirectoryLock(DirectoryLock&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)) {}

DirectoryLock& DirectoryLock::operator=(DirectoryLock&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

DirectoryLock::~DirectoryLock() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

} // namespace velmora::platform
