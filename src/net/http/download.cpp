#include "net/http/download.hpp"

#include "net/http/http_client.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string_view>
#include <system_error>

namespace velmora::net {

namespace {

namespace fs = std::filesystem;

std::string os_error(int number) {
    return fmt::format("{} (os error {})", std::system_category().message(number), number);
}

// Owns a file descriptor.
class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    int get() const { return m_fd; }
    // Closes now and reports the failure of close itself (0 or an errno).
    int close() {
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0 ? 0 : errno;
    }

  private:
    int m_fd;
};

int write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t written = ::write(fd, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        data.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

std::atomic<std::uint64_t> g_temporary_counter{0};

// Writes `body` to a fresh temporary file beside `target` and renames it over the target, so a
// failure at any step leaves the old file as it was.
Result<void> replace_file(const fs::path& target, std::string_view body) {
    const fs::path parent = target.parent_path();
    if (!parent.empty()) {
        std::error_code error;
        // Tolerates a parent that another download creates at the same moment.
        fs::create_directories(parent, error);
        if (error) {
            return fail(os_error(error.value()));
        }
    }
    fs::path temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = parent / fmt::format(".{}.{}-{}.part", target.filename().string(), ::getpid(),
                                         g_temporary_counter.fetch_add(1));
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) {
            return fail(os_error(errno));
        }
    }
    if (fd < 0) {
        return fail(os_error(EEXIST));
    }
    FileDescriptor file(fd);
    int failure = write_all(file.get(), body);
    const int closed = file.close();
    if (failure == 0) {
        failure = closed;
    }
    if (failure == 0 && ::rename(temporary.c_str(), target.c_str()) != 0) {
        failure = errno;
    }
    if (failure != 0) {
        ::unlink(temporary.c_str());
        return fail(os_error(failure));
    }
    return {};
}

Result<fs::path> store_response(std::expected<HttpResponse, HttpError> fetched,
                                const fs::path& target) {
    auto response = successful_response(std::move(fetched));
    if (!response) {
        return fail(response.error().describe());
    }
    VELMORA_TRY(replace_file(target, response->body));
    return target;
}

} // namespace

Result<void> download_file(const std::string& url, const fs::path& target) {
    VELMORA_TRY(store_response(HttpClient::instance().fetch(url).get(), target));
    return {};
}

runtime::JoinHandle<Result<fs::path>> spawn_download(std::string url, fs::path target) {
    auto transfer = HttpClient::instance().fetch(std::move(url));
    return runtime::spawn_after(
        std::move(transfer),
        [target = std::move(target)](std::expected<HttpResponse, HttpError> fetched) {
            return store_response(std::move(fetched), target);
        });
}

} // namespace velmora::net
