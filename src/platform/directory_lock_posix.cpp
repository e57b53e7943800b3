/*
 * Implements the directory lock on POSIX with flock on a descriptor opened on the directory. It
 * makes a non-blocking attempt first; only on EWOULDBLOCK does it run before_wait and then wait,
 * blocking. The descriptor lives in Held, which m_held owns, so moving the lock object moves the
 * descriptor. Dropping the object closes the descriptor, and closing it releases the lock.
 */
#include "platform/directory_lock.hpp"

#include "platform/file_operations.hpp"
#include "platform/os_error.hpp"
#include "platform/posix_spawn.hpp"
#include "platform/utf8.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace velmora::platform {

struct DirectoryLock::Held {
    UniqueFd fd; // the lock goes with the open file
};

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
    // Held owns the descriptor from here on, so each failing return below closes it.
    DirectoryLock lock(std::make_unique<Held>(Held{UniqueFd(fd)}));
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        return lock;
    }
    if (errno != EWOULDBLOCK) {
        VELMORA_TRY(lock_failure(dir, errno));
    }
    if (before_wait) {
        before_wait();
    }
    // EINTR restarts the wait; any other error fails.
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            VELMORA_TRY(lock_failure(dir, errno));
        }
    }
    return lock;
}

DirectoryLock::DirectoryLock(std::unique_ptr<Held> held) : m_held(std::move(held)) {}
DirectoryLock::DirectoryLock(DirectoryLock&& other) noexcept = default;
DirectoryLock& DirectoryLock::operator=(DirectoryLock&& other) noexcept = default;
DirectoryLock::~DirectoryLock() = default;

} // namespace velmora::platform
