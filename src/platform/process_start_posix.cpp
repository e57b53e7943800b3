#include "platform/process_start.hpp"

#include "platform/os_error.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace velmora::platform {

Result<void> prepare_process() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
            continue;
        }
        // Not close-on-exec: a started program gets the same streams. The lower numbers are
        // taken by now, so open() yields `fd` itself.
        const int opened = ::open("/dev/null", O_RDWR);
        if (opened < 0) {
            return fail("Could not open /dev/null for a closed standard stream: " +
                        os_error_message(errno));
        }
        if (opened != fd) {
            const int error = ::dup2(opened, fd) < 0 ? errno : 0;
            ::close(opened);
            if (error != 0) {
                return fail("Could not open /dev/null for a closed standard stream: " +
                            os_error_message(error));
            }
        }
    }
    // A write past the limit then fails with EFBIG and the run ends with its message, its
    // temporary files removed.
    std::signal(SIGXFSZ, SIG_IGN);
    return {};
}

} // namespace velmora::platform
