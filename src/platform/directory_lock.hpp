#pragma once

#include "result.hpp"

#include <filesystem>
#include <functional>
#include <memory>

namespace velmora::platform {

// An exclusive advisory lock on a directory itself, held until the object is dropped (or the
// process ends). It leaves no file behind. Another process that asks for it waits. On Windows it
// is a named mutex for the directory's identity (volume and file index), so any path to the
// same directory meets the same lock; it may be moved and dropped on any thread.
class DirectoryLock {
  public:
    // Locks `dir`, which must exist. When another process holds the lock, `before_wait` runs
    // once and the call then waits for it. Failure: "Could not lock the directory {dir}: " and
    // the I/O error's description.
    static Result<DirectoryLock> acquire(const std::filesystem::path& dir,
                                         const std::function<void()>& before_wait);

    DirectoryLock(DirectoryLock&& other) noexcept;
    DirectoryLock& operator=(DirectoryLock&& other) noexcept;
    DirectoryLock(const DirectoryLock&) = delete;
    DirectoryLock& operator=(const DirectoryLock&) = delete;
    ~DirectoryLock();

  private:
    struct Held; // what the platform keeps for a held lock
    explicit DirectoryLock(std::unique_ptr<Held> held);

    std::unique_ptr<Held> m_held;
};

} // namespace velmora::platform
