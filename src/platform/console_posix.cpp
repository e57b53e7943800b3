/*
 * POSIX side of the console helpers: preparing and restoring need nothing, terminal checks and
 * width come from isatty and the TIOCGWINSZ ioctl, and writes loop until every byte is out.
 */
#include "platform/console.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

namespace velmora::platform {

void prepare_console() {}

void restore_console() {}

bool is_terminal(int fd) {
    return ::isatty(fd) == 1;
}

std::optional<std::size_t> terminal_columns(int fd) {
    winsize size{};
    // A failed ioctl and a reported width of 0 both give nothing.
    if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return size.ws_col;
    }
    return std::nullopt;
}

void write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        // After a partial write only the bytes taken are dropped, and the rest is tried again.
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

} // namespace velmora::platform
