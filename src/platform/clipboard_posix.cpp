#include "platform/clipboard.hpp"

#include "platform/os_error.hpp"
#include "platform/posix_spawn.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <string>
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

// Writes everything to a pipe whose reader may already be gone. SIGPIPE is blocked for this
// thread meanwhile, and a SIGPIPE raised here is taken back, so a program that exits early
// yields EPIPE instead of ending the installer.
int write_all_to_pipe(int fd, std::string_view bytes) {
    sigset_t pipe_only;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &pipe_only, &previous);

    int error = 0;
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = errno;
            break;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }

    if (error == EPIPE && !was_pending) {
        const timespec no_wait{0, 0};
        while (sigtimedwait(&pipe_only, nullptr, &no_wait) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return error;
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

Result<void> run_with_input(const std::vector<std::string>& command, std::string_view input) {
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

    std::vector<char*> argv;
    argv.reserve(command.size() + 1);
    for (const auto& word : command) {
        argv.push_back(const_cast<char*>(word.c_str()));
    }
    argv.push_back(nullptr);

    pid_t pid = 0;
    error = posix_spawnp(&pid, argv[0], actions.get(), nullptr, argv.data(), environ);
    if (error != 0) {
        return fail(
            fmt::format("Could not start {}: {}", command.front(), os_error_message(error)));
    }
    read_end.reset();

    const int write_error = write_all_to_pipe(write_end.get(), input);
    write_end.reset(); // end of input: the program may now take the text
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

Result<void> set_clipboard_text(std::string_view text) {
    if (is_set("WAYLAND_DISPLAY")) {
        return run_with_input({"wl-copy"}, text);
    }
    if (is_set("DISPLAY")) {
        return run_with_input({"xclip", "-selection", "clipboard"}, text);
    }
    return fail("No display is available to hold the clipboard");
}

} // namespace velmora::platform
