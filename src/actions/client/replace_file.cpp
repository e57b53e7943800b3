#include "actions/client/replace_file.hpp"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace velmora::actions::client {

namespace {

// Owns a file descriptor.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return m_fd; }
    // Closes now and reports the close's failure, which may be the first sign of a lost write.
    std::error_code close() {
        const int fd = std::exchange(m_fd, -1);
        if (fd >= 0 && ::close(fd) != 0) {
            return {errno, std::generic_category()};
        }
        return {};
    }

private:
    int m_fd;
};

std::error_code write_all(int fd, std::string_view content) {
    while (!content.empty()) {
        const ssize_t written = ::write(fd, content.data(), content.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return {errno, std::generic_category()};
        }
        content.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

} // namespace

std::string io_error_text(const std::error_code& error) {
    return error.message() + " (os error " + std::to_string(error.value()) + ")";
}

Result<void> replace_file(const std::filesystem::path& link_or_file, std::string_view content) {
    namespace fs = std::filesystem;
    // A symbolic link stays in place; the file it names is the one replaced.
    fs::path target = link_or_file;
    std::error_code link_error;
    if (fs::is_symlink(fs::symlink_status(link_or_file, link_error))) {
        fs::path resolved = fs::weakly_canonical(link_or_file, link_error);
        if (!link_error) {
            target = std::move(resolved);
        }
    }
    std::string pattern = target.native() + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    FileDescriptor file(::mkstemp(name.data()));
    if (file.get() < 0) {
        return fail(io_error_text({errno, std::generic_category()}));
    }
    const fs::path temporary(name.data());
    const auto discard = [&](const std::error_code& error) {
        file.close();
        std::error_code ignored;
        fs::remove(temporary, ignored);
        return fail(io_error_text(error));
    };

    std::error_code error;
    const fs::file_status old_status = fs::status(target, error);
    if (!error && fs::exists(old_status)) {
        // Best effort: a file whose mode cannot be copied is still better written.
        fs::permissions(temporary, old_status.permissions(), error);
    }
    if (auto write_error = write_all(file.get(), content)) {
        return discard(write_error);
    }
    if (::fsync(file.get()) != 0) {
        return discard({errno, std::generic_category()});
    }
    if (auto close_error = file.close()) {
        return discard(close_error);
    }
    fs::rename(temporary, target, error);
    if (error) {
        return discard(error);
    }
    return {};
}

} // namespace velmora::actions::client
