#include "platform/temporary_lock.hpp"

#include "platform/os_error.hpp"
#include "platform/windows_path.hpp"
#include "platform/windows_text.hpp"

#include <windows.h>

#include <cerrno>
#include <utility>

namespace velmora::platform {

// Temporaries are open shared for deletion, so that the run's own interrupt clean-up removes them
// while they are still being written; share modes then mark the live ones. A run holds a handle
// with delete access to each temporary it writes, shared for everything, so that it can still
// write, rename and remove it itself. A sweep first opens the temporary for reading shared for
// everything but deletion, which the system refuses while such a handle is open.
struct TemporaryLock::Held {
    windows::UniqueHandle handle;
};

namespace {

constexpr DWORD k_share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Directories open too, and a link is opened as itself.
constexpr DWORD k_flags = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;

// A sharing violation is a run holding the temporary; anything else as the C runtime tells it.
int errno_from(DWORD error) {
    return error == ERROR_SHARING_VIOLATION ? EWOULDBLOCK : errno_from_windows_error(error);
}

} // namespace

TemporaryLock::TemporaryLock() = default;
TemporaryLock::~TemporaryLock() = default;
TemporaryLock::TemporaryLock(TemporaryLock&& other) noexcept = default;
TemporaryLock& TemporaryLock::operator=(TemporaryLock&& other) noexcept = default;

int TemporaryLock::lock_new(const std::filesystem::path& path, int /*fd*/, TemporaryLock& lock) {
    windows::UniqueHandle handle(::CreateFileW(windows::extended_length(path).c_str(), DELETE,
                                               k_share_all, nullptr, OPEN_EXISTING, k_flags,
                                               nullptr));
    if (!handle) {
        const DWORD error = ::GetLastError();
        // A sweep has it open, or it is gone: the sweep removes it, and another name is taken.
        if (error == ERROR_SHARING_VIOLATION || error == ERROR_FILE_NOT_FOUND) {
            return ENOENT;
        }
        return errno_from(error);
    }
    lock.m_held = std::make_unique<Held>(Held{std::move(handle)});
    return 0;
}

int TemporaryLock::try_lock(const std::filesystem::path& path, native::EntryKind kind,
                            TemporaryLock& /*lock*/) {
    if (kind != native::EntryKind::Directory && kind != native::EntryKind::Other) {
        return 0;
    }
    // Read access, as an open for attributes alone is never checked against the others.
    const windows::UniqueHandle probe(::CreateFileW(
        windows::extended_length(path).c_str(), FILE_READ_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
        nullptr, OPEN_EXISTING, k_flags, nullptr));
    if (!probe) {
        return errno_from(::GetLastError());
    }
    // Let go at once, as the removal opens the temporary with delete access itself. A run that
    // made it and has not locked it yet finds it going and takes another name; one that locks
    // it in the moment between loses it and fails its write.
    return 0;
}

} // namespace velmora::platform
