#include "platform/temporary_lock.hpp"

#include <utility>

namespace velmora::platform {

// Windows keeps a live run's temporary files itself: they are open for writing without delete
// sharing, and a file open so cannot be removed by anyone else. Nothing more is held.
struct TemporaryLock::Held {};

TemporaryLock::TemporaryLock() = default;
TemporaryLock::~TemporaryLock() = default;
TemporaryLock::TemporaryLock(TemporaryLock&& other) noexcept = default;
TemporaryLock& TemporaryLock::operator=(TemporaryLock&& other) noexcept = default;

int TemporaryLock::lock_new(const std::filesystem::path& /*path*/, int /*fd*/,
                            TemporaryLock& /*lock*/) {
    return 0;
}

int TemporaryLock::try_lock(const std::filesystem::path& /*path*/, native::EntryKind /*kind*/,
                            TemporaryLock& /*lock*/) {
    return 0;
}

} // namespace velmora::platform
