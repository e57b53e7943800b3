#include "platform/process.hpp"

#include "platform/interrupt_ending.hpp"
#include "platform/os_error.hpp"
#include "platform/posix_spawn.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <system_error>
#include <utility>

extern char** environ;

namespace velmora::platform {

namespace {

namespace fs = std::filesystem;

// Blocks until `pid` has ended; returns its raw status or an errno.
std::expected<int, int> wait_for(pid_t pid) {
    // The ended child stays a zombie, its id unused, until no signal is passed on to it any more.
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0) {
        if (errno != EINTR) {
            return std::unexpected(errno);
        }
    }
    detail::forget_interrupt_receiver(pid);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return std::unexpected(errno);
        }
    }
    return status;
}

} // namespace

Result<ChildProcess> ChildProcess::start(const fs::path& program,
                                         const std::vector<std::string>& args,
                                         const fs::path& working_dir) {
    // The child changes its directory before exec, so a relative program path would otherwise
    // be looked up from there.
    const bool search_path = program.native().find('/') == std::string::npos;
    fs::path resolved = program;
    if (!search_path && program.is_relative()) {
        std::error_code error;
        resolved = fs::absolute(program, error);
        if (error) {
            return fail(os_error_message(error));
        }
    }

    SpawnFileActions actions;
    if (actions.error() != 0) {
        return fail(os_error_message(actions.error()));
    }
    if (!working_dir.empty()) {
        if (const int error =
                posix_spawn_file_actions_addchdir_np(actions.get(), working_dir.c_str());
            error != 0) {
            return fail(os_error_message(error));
        }
    }
    // Only the three standard streams are shared; descriptors this process opened for itself
    // (connections, temporary files) stay here.
    if (const int error = posix_spawn_file_actions_addclosefrom_np(actions.get(), 3); error != 0) {
        return fail(os_error_message(error));
    }

    // The installer blocks the terminal's signals to take them on a thread of its own; the child
    // starts with none blocked, so it gets Ctrl-C and a hang-up as any program does. Nor does it
    // inherit the installer's ignoring of SIGXFSZ.
    SpawnAttributes attributes;
    if (attributes.error() != 0) {
        return fail(os_error_message(attributes.error()));
    }
    sigset_t no_signals;
    sigemptyset(&no_signals);
    if (const int error = posix_spawnattr_setsigmask(attributes.get(), &no_signals); error != 0) {
        return fail(os_error_message(error));
    }
    if (const int error = set_flags_with_default_sigxfsz(attributes, POSIX_SPAWN_SETSIGMASK);
        error != 0) {
        return fail(os_error_message(error));
    }

    std::vector<std::string> owned_argv;
    owned_argv.reserve(args.size() + 1);
    owned_argv.push_back(program.native());
    owned_argv.insert(owned_argv.end(), args.begin(), args.end());
    std::vector<char*> argv;
    argv.reserve(owned_argv.size() + 1);
    for (auto& arg : owned_argv) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    pid_t pid = -1;
    const int error = search_path ? posix_spawnp(&pid, resolved.c_str(), actions.get(),
                                                 attributes.get(), argv.data(), environ)
                                  : posix_spawn(&pid, resolved.c_str(), actions.get(),
                                                attributes.get(), argv.data(), environ);
    if (error != 0) {
        return fail(os_error_message(error));
    }
    return ChildProcess(pid, 0);
}

void ChildProcess::reap() noexcept {
    if (m_id > 0) {
        static_cast<void>(wait_for(static_cast<pid_t>(std::exchange(m_id, -1))));
    }
}

Result<ExitStatus> ChildProcess::wait() {
    if (m_id <= 0) {
        return fail(os_error_message(ECHILD));
    }
    const auto pid = static_cast<pid_t>(std::exchange(m_id, -1));
    const auto status = wait_for(pid);
    if (!status) {
        return fail(os_error_message(status.error()));
    }
    if (WIFEXITED(*status)) {
        return ExitStatus{WEXITSTATUS(*status), 0};
    }
    return ExitStatus{std::nullopt, WIFSIGNALED(*status) ? WTERMSIG(*status) : 0};
}

} // namespace velmora::platform
