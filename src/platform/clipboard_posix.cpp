#include "platform/clipboard.hpp"

#include "platform/os_error.hpp"
#include "platform/posix_spawn.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace velmora::platform {

namespace {

bool is_set(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

using Clock = std::chrono::steady_clock;

// What poll() may wait until `deadline`: at least 0, at most a day, rounded up so that a time-out
// never comes before the deadline.
int milliseconds_until(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 24LL * 60 * 60 * 1000));
}

// Waits until `fd` is ready for `events` or `deadline` passes; 0, ETIMEDOUT or an errno value.
int poll_until(int fd, short events, Clock::time_point deadline) {
    while (true) {
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, milliseconds_until(deadline));
        if (ready > 0) {
            return 0;
        }
        if (ready == 0) {
            return ETIMEDOUT;
        }
        if (errno != EINTR) {
            return errno;
        }
    }
}

// Writes everything to a pipe whose reader may already be gone, or may never read, until
// `deadline` (ETIMEDOUT then). SIGPIPE is blocked for this thread meanwhile, and a SIGPIPE raised
// here is taken back, so a program that exits early yields EPIPE instead of ending the installer.
int write_all_to_pipe(int fd, std::string_view bytes, Clock::time_point deadline) {
    sigset_t pipe_only;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &pipe_only, &previous);

    int error = ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) == 0 ? 0 : errno;
    while (error == 0 && !bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written >= 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            error = poll_until(fd, POLLOUT, deadline);
        } else if (errno != EINTR) {
            error = errno;
        }
    }

    if (error == EPIPE && !was_pending) {
        const timespec no_wait{0, 0};
        while (sigtimedwait(&pipe_only, nullptr, &no_wait) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return error;
}

// Waits until `pid` has ended or `deadline` passes. True once it has ended (it is not reaped).
bool ended_by(pid_t pid, Clock::time_point deadline) {
    const UniqueFd process(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    if (process.get() >= 0) {
        return poll_until(process.get(), POLLIN, deadline) == 0;
    }
    // A kernel without process descriptors: ask now and then.
    while (true) {
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == pid) {
            return true;
        }
        if (Clock::now() >= deadline) {
            return false;
        }
        const timespec pause{0, 10'000'000};
        ::nanosleep(&pause, nullptr);
    }
}

Result<int> wait_for(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return fail(os_error_message(errno));
        }
    }
    return status;
}

Result<void> run_with_input(const std::vector<std::string>& command, std::string_view input,
                            std::chrono::milliseconds timeout) {
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
        return fail(os_error_message(errno));
    }
    UniqueFd read_end(pipe_fds[0]);
    UniqueFd write_end(pipe_fds[1]);

    SpawnFileActions actions;
    if (actions.error() != 0) {
        return fail(os_error_message(actions.error()));
    }
    // The program reads the text from the pipe. Its output goes nowhere: xclip leaves a child
    // behind to serve the selection, and that child must not hold anything we would wait on.
    int error = posix_spawn_file_actions_adddup2(actions.get(), read_end.get(), STDIN_FILENO);
    if (error == 0) {
        error = posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, "/dev/null",
                                                 O_WRONLY, 0);
    }
    if (error == 0) {
        error = posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, "/dev/null",
                                                 O_WRONLY, 0);
    }
    if (error != 0) {
        return fail(os_error_message(error));
    }
    SpawnAttributes attributes;
    error = attributes.error();
    if (error == 0) {
        error = set_flags_with_default_sigxfsz(attributes, 0);
    }
    if (error != 0) {
        return fail(os_error_message(error));
    }

    std::vector<char*> argv;
    argv.reserve(command.size() + 1);
    for (const auto& word : command) {
        argv.push_back(const_cast<char*>(word.c_str()));
    }
    argv.push_back(nullptr);

    pid_t pid = 0;
    error = posix_spawnp(&pid, argv[0], actions.get(), attributes.get(), argv.data(), environ);
    if (error != 0) {
        return fail(
            fmt::format("Could not start {}: {}", command.front(), os_error_message(error)));
    }
    read_end.reset();

    // A program that hangs (a wedged xclip) must not hold the installer for ever.
    const auto deadline = Clock::now() + timeout;
    const int write_error = write_all_to_pipe(write_end.get(), input, deadline);
    write_end.reset(); // end of input: the program may now take the text
    if (write_error == ETIMEDOUT || !ended_by(pid, deadline)) {
        ::kill(pid, SIGKILL);
        static_cast<void>(wait_for(pid));
        return fail(fmt::format("{} did not end in time and was stopped", command.front()));
    }
    const int status = VELMORA_TRY(wait_for(pid));

    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return fail(
            WIFEXITED(status)
                ? fmt::format("{} ended with exit status {}", command.front(), WEXITSTATUS(status))
                : fmt::format("{} was ended by signal {}", command.front(), WTERMSIG(status)));
    }
    if (write_error != 0) {
        return fail(fmt::format("Could not hand the text to {}: {}", command.front(),
                                os_error_message(write_error)));
    }
    return {};
}

} // namespace

Result<void> set_clipboard_text(std::string_view text, std::chrono::milliseconds helper_timeout) {
    if (is_set("WAYLAND_DISPLAY")) {
        return run_with_input({"wl-copy"}, text, helper_timeout);
    }
    if (is_set("DISPLAY")) {
        return run_with_input({"xclip", "-selection", "clipboard"}, text, helper_timeout);
    }
    return fail("No display is available to hold the clipboard");
}

} // namespace velmora::platform
