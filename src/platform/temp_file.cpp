#include "platform/temp_file.hpp"

#include "platform/file_operations.hpp"
#include "platform/os_error.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <fcntl.h>
#include <random>
#include <unistd.h>
#include <utility>

namespace velmora::platform {

Result<TempFile> TempFile::create_beside(const std::filesystem::path& target) {
    VELMORA_TRY(check_no_nul(target));
    std::random_device seed;
    std::mt19937_64 random(seed());
    const std::string base = target.filename().string();
    int last_error = EEXIST;
    for (int attempt = 0; attempt < 64; ++attempt) {
        auto candidate =
            target.parent_path() / fmt::format(".{}.{:012x}.tmp", base, random() & 0xffffffffffffULL);
        // O_EXCL: never take over a file someone else made; mode 0666 lets the umask decide.
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            return TempFile(fd, std::move(candidate), target);
        }
        last_error = errno;
        if (last_error != EEXIST) {
            break;
        }
    }
    return fail(os_error_message(last_error));
}

TempFile::TempFile(int fd, std::filesystem::path path, std::filesystem::path target)
    : m_fd(fd), m_path(std::move(path)), m_target(std::move(target)), m_live(true) {}

TempFile::TempFile(TempFile&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_path(std::move(other.m_path)),
      m_target(std::move(other.m_target)), m_live(std::exchange(other.m_live, false)) {}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
    if (this != &other) {
        discard();
        m_fd = std::exchange(other.m_fd, -1);
        m_path = std::move(other.m_path);
        m_target = std::move(other.m_target);
        m_live = std::exchange(other.m_live, false);
    }
    return *this;
}

TempFile::~TempFile() { discard(); }

void TempFile::discard() noexcept {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (m_live) {
        ::unlink(m_path.c_str());
        m_live = false;
    }
}

Result<void> TempFile::write(std::string_view bytes) {
    if (m_fd < 0) {
        return fail(os_error_message(EBADF));
    }
    while (!bytes.empty()) {
        const ssize_t written = ::write(m_fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return fail(os_error_message(errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

Result<void> TempFile::close() {
    if (m_fd < 0) {
        return {};
    }
    const int result = ::close(std::exchange(m_fd, -1));
    if (result != 0 && errno != EINTR) {
        return fail(os_error_message(errno));
    }
    return {};
}

Result<void> TempFile::commit() {
    if (!m_live) {
        return fail(os_error_message(ENOENT));
    }
    if (auto closed = close(); !closed) {
        discard();
        return closed;
    }
    if (auto renamed = rename_path(m_path, m_target); !renamed) {
        discard();
        return renamed;
    }
    m_live = false;
    return {};
}

} // namespace velmora::platform
