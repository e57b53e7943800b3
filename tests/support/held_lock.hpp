#pragma once

#include <filesystem>

namespace velmora::testing {

// An exclusive flock on a directory itself, as another installer would hold it; released when
// dropped or by release(). flock locks belong to the open file, so even a holder in the same
// process contends with it.
class HeldDirectoryLock {
  public:
    explicit HeldDirectoryLock(const std::filesystem::path& dir);
    ~HeldDirectoryLock();
    HeldDirectoryLock(const HeldDirectoryLock&) = delete;
    HeldDirectoryLock& operator=(const HeldDirectoryLock&) = delete;

    // Whether the lock was taken.
    bool locked() const { return m_locked; }
    void release();

  private:
    int m_fd = -1;
    bool m_locked = false;
};

// Whether /proc/locks shows a process blocked on a lock of `dir` itself (its device and inode):
// a test's proof that an installer waits, without timing assumptions.
bool someone_waits_for_lock(const std::filesystem::path& dir);

} // namespace velmora::testing
