#pragma once

#include "platform/native_file.hpp"

#include <filesystem>
#include <memory>

namespace velmora::platform {

// The lock by which a run marks a temporary file or directory as one it is still writing: a
// sweep of stale temporaries removes only those it can lock itself. Directory locks cover a
// directory, not what its links reach, so two runs may meet in one place; this lock goes with
// the temporary itself. It ends with the process however it ends, so what a killed run left can
// be locked at once. Move-only; released when dropped.
class TemporaryLock {
  public:
    TemporaryLock();
    ~TemporaryLock();
    TemporaryLock(TemporaryLock&& other) noexcept;
    TemporaryLock& operator=(TemporaryLock&& other) noexcept;
    TemporaryLock(const TemporaryLock&) = delete;
    TemporaryLock& operator=(const TemporaryLock&) = delete;

    // Locks the temporary that this process has just made at `path`: the file that `fd` has
    // open, or with fd -1 the directory. Never waits. 0, ENOENT when a sweep took it before it
    // was locked (it is gone or going: the caller makes another under a new name), or another
    // errno value.
    static int lock_new(const std::filesystem::path& path, int fd, TemporaryLock& lock);

    // Locks the temporary at `path`, of the kind entry_kind() found there, unless a run holds
    // it: 0 (the path still names what was locked, which the caller may now remove),
    // EWOULDBLOCK when a run holds it, or another errno value (it cannot be told). What no run
    // ever holds (a link, a device) needs no lock: 0.
    static int try_lock(const std::filesystem::path& path, native::EntryKind kind,
                        TemporaryLock& lock);

  private:
    struct Held; // what the platform keeps for a held lock
    std::unique_ptr<Held> m_held;
};

} // namespace velmora::platform
