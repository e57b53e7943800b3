/*
 * Takes an exclusive flock on a directory and, separately, scans /proc/locks for a blocked request
 * on that directory's device and inode. Closing the descriptor drops the lock.
 */
#include "support/held_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <fmt/format.h>

#include <fstream>
#include <sstream>
#include <string>

namespace velmora::testing {

HeldDirectoryLock::HeldDirectoryLock(const std::filesystem::path& dir)
    : m_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    // Without LOCK_NB, flock blocks until the lock is granted; a failed open leaves m_locked
    // false.
    m_locked = m_fd >= 0 && ::flock(m_fd, LOCK_EX) == 0;
}

HeldDirectoryLock::~HeldDirectoryLock() {
    release();
}

void HeldDirectoryLock::release() {
    if (m_fd >= 0) {
        ::close(m_fd);
        // Resetting to -1 keeps the destructor from closing the descriptor a second time.
        m_fd = -1;
    }
}

bool someone_waits_for_lock(const std::filesystem::path& dir) {
    struct stat held {};
    if (::stat(dir.c_str(), &held) != 0) {
        return false;
    }
    // /proc/locks names a file "MAJOR:MINOR:INODE", the device numbers in hex; a blocked
    // request's line carries "->" before it.
    const std::string id =
        fmt::format("{:02x}:{:02x}:{}", major(held.st_dev), minor(held.st_dev), held.st_ino);
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream fields(line);
        bool waiting = false;
        for (std::string field; fields >> field;) {
            // Once "->" appears, every later field on that line belongs to a blocked request.
            waiting = waiting || field == "->";
            if (waiting && field == id) {
                return true;
            }
        }
    }
    return false;
}

} // namespace velmora::testing
