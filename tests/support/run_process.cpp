/*
 * Runs a child process to its end while capturing its output, and also builds the argument and
 * environment arrays for exec-style calls. `run_process` connects three pipes to the child with
 * `posix_spawnp` and starts it in a new process group. A poll loop then feeds standard input and
 * drains standard output and error until both output pipes close or the deadline passes. After
 * that it waits for the exit through a pidfd within the time left, kills the whole group if time
 * runs out, and reaps the child with `wait4` to get its status and CPU time. `start_with_output`
 * instead forks and execs directly, so the caller can read the output as it arrives.
 */
#include "support/run_process.hpp"

#include "platform/posix_spawn.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <stdexcept>

#include <fmt/format.h>

// This process's environment, which `child_environment` copies as the base for the child's.
extern char** environ;

namespace velmora::testing {
namespace {

using Fd = platform::UniqueFd;

struct Pipe {
    Fd read;
    Fd write;
};

// O_CLOEXEC keeps every pipe end out of the child except the copies dup2 makes on 0 to 2, because
// dup2 clears close-on-exec on the new descriptor. On failure it returns false with errno set, and
// any pipes made earlier stay owned by their Pipe.
bool make_pipe(Pipe& pipe) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return false;
    }
    pipe.read = Fd(fds[0]);
    pipe.write = Fd(fds[1]);
    return true;
}

using SpawnActions = platform::SpawnFileActions;
using platform::SpawnAttributes;

} // namespace

// The map sorts the result by name and lets later writes win. An entry is split at its first '=',
// so "A=b=c" gives A with value b=c, and entries without '=' are dropped. `unset_env` is applied
// before `env`, so a name that appears in both ends up set.
std::vector<std::string> child_environment(const ProcessSpec& spec) {
    std::map<std::string, std::string> variables;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        std::string text = *entry;
        const auto equals = text.find('=');
        if (equals != std::string::npos) {
            variables[text.substr(0, equals)] = text.substr(equals + 1);
        }
    }
    for (const auto& name : spec.unset_env) {
        variables.erase(name);
    }
    for (const auto& [name, value] : spec.env) {
        variables[name] = value;
    }
    std::vector<std::string> result;
    result.reserve(variables.size());
    for (const auto& [name, value] : variables) {
        result.push_back(name + "=" + value);
    }
    return result;
}

namespace {

// Pointers to the texts, ended by a null pointer; valid while `texts` is unchanged.
std::vector<char*> c_string_array(std::vector<std::string>& texts) {
    std::vector<char*> result;
    result.reserve(texts.size() + 1);
    for (auto& text : texts) {
        result.push_back(text.data());
    }
    result.push_back(nullptr);
    return result;
}

} // namespace

// `program` becomes argv[0] and the arguments follow. The pointer arrays point into `m_words` and
// `m_variables`, so those two must not change after this point. Deleting the copy constructor also
// removes the implicit moves, which keeps the pointers tied to this object.
ExecArrays::ExecArrays(const ProcessSpec& spec)
    : m_words{spec.program}, m_variables(child_environment(spec)) {
    m_words.insert(m_words.end(), spec.args.begin(), spec.args.end());
    m_argv = c_string_array(m_words);
    m_envp = c_string_array(m_variables);
}

// Descriptor closing, limits and user ids need code between fork and exec, which posix_spawn
// cannot run, so such a spec is refused before anything starts.
ProcessResult run_process(const ProcessSpec& spec) {
    ProcessResult result;
    if (!spec.closed_descriptors.empty() || spec.file_size_limit || spec.user_and_group_id ||
        spec.process_limit) {
        result.error = "closed descriptors, limits and another user need a LiveProcess";
        return result;
    }
    Pipe out;
    Pipe err;
    Pipe in;
    if (!make_pipe(out) || !make_pipe(err) || !make_pipe(in)) {
        result.error = fmt::format("pipe: {}", std::strerror(errno));
        return result;
    }

    // In the child, dup2 places the pipe ends on 0, 1 and 2, and close-on-exec then closes the
    // original descriptors.
    SpawnActions actions;
    posix_spawn_file_actions_adddup2(actions.get(), in.read.get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(actions.get(), out.write.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(actions.get(), err.write.get(), STDERR_FILENO);
    if (!spec.cwd.empty()) {
        posix_spawn_file_actions_addchdir_np(actions.get(), spec.cwd.c_str());
    }
    SpawnAttributes attributes;
    // Process group 0 makes the child the leader of a new group whose id is its own pid, so
    // `kill(-pid, ...)` reaches it and everything it started. An empty signal mask unblocks every
    // signal in the child.
    posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF |
                                                   POSIX_SPAWN_SETSIGMASK);
    posix_spawnattr_setpgroup(attributes.get(), 0);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(attributes.get(), &signals);
    // The mask was already copied in as empty, so adding SIGPIPE here only affects the
    // default-action set. As a result the child dies of SIGPIPE even if this process ignores that
    // signal.
    sigaddset(&signals, SIGPIPE);
    posix_spawnattr_setsigdefault(attributes.get(), &signals);

    ExecArrays exec(spec);

    pid_t pid = 0;
    // Taken before the spawn, so the wall time includes the start-up.
    const auto started = std::chrono::steady_clock::now();
    const int spawned = posix_spawnp(&pid, spec.program.c_str(), actions.get(), attributes.get(),
                                     exec.argv(), exec.envp());
    // posix_spawnp returns the error number itself instead of setting errno.
    if (spawned != 0) {
        result.error = fmt::format("cannot start {}: {}", spec.program, std::strerror(spawned));
        return result;
    }
    // The parent must close its copies of the child's ends; while it still holds a write end,
    // reading that pipe never reaches end of file.
    in.read.reset();
    out.write.reset();
    err.write.reset();

    const std::string input = spec.stdin_text.value_or("");
    std::size_t input_written = 0;
    // With no text, the write end closes at once and the child reads end of file immediately.
    // Otherwise the write end is made non-blocking, so writing a long input cannot stall the loop
    // while the child is not reading.
    if (input.empty()) {
        in.write.reset();
    } else {
        ::fcntl(in.write.get(), F_SETFL, O_NONBLOCK);
    }

    const auto deadline = std::chrono::steady_clock::now() + spec.timeout;
    bool killed = false;
    char buffer[65536];
    while (out.read.get() >= 0 || err.read.get() >= 0) {
        pollfd fds[3];
        nfds_t count = 0;
        auto add = [&](const Fd& fd, short events) {
            if (fd.get() >= 0) {
                fds[count++] = pollfd{fd.get(), events, 0};
            }
        };
        add(out.read, POLLIN);
        add(err.read, POLLIN);
        add(in.write, POLLOUT);
        // The remaining time is recomputed each round. At or past the deadline, SIGKILL goes to
        // the whole group through the negative pid.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            ::kill(-pid, SIGKILL);
            killed = true;
            break;
        }
        // Each wait is capped at 1000 ms: with 90 s left, poll returns within a second and the
        // deadline is checked again. EINTR just starts another round, while any other poll error
        // leaves the loop without a kill.
        const int ready =
            ::poll(fds, count, static_cast<int>(std::min<long long>(left.count(), 1000)));
        if (ready < 0 && errno != EINTR) {
            break;
        }
        // When ready is -1 after EINTR, the scan is skipped. POLLHUP and POLLERR also set revents;
        // for an output pipe the following read then returns 0 or fails, which closes it.
        for (nfds_t i = 0; i < count && ready > 0; ++i) {
            if (fds[i].revents == 0) {
                continue;
            }
            // A partial write moves the offset forward. An error, such as the child having closed
            // its input, gives up on the rest of the input.
            if (fds[i].fd == in.write.get()) {
                const ssize_t n = ::write(in.write.get(), input.data() + input_written,
                                          input.size() - input_written);
                if (n > 0) {
                    input_written += static_cast<std::size_t>(n);
                }
                if (n < 0 || input_written == input.size()) {
                    in.write.reset();
                }
                continue;
            }
            Fd& source = fds[i].fd == out.read.get() ? out.read : err.read;
            std::string& sink = fds[i].fd == out.read.get() ? result.out : result.err;
            const ssize_t n = ::read(source.get(), buffer, sizeof(buffer));
            if (n > 0) {
                sink.append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                source.reset();
            }
        }
    }
    in.write.reset();

    if (!killed) {
        // The pipes closed, but the process may live on: wait for its end within the time-out.
        Fd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
        if (pidfd.get() >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd exit_event{pidfd.get(), POLLIN, 0};
            int ready = 0;
            do {
                ready =
                    ::poll(&exit_event, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
            } while (ready < 0 && errno == EINTR);
            if (ready == 0) {
                ::kill(-pid, SIGKILL);
                killed = true;
            }
        }
    }
    int status = 0;
    rusage usage{};
    // Blocks until the child terminates, which after SIGKILL happens soon, and retries on EINTR.
    // The rusage it fills covers only this child, not its descendants.
    while (::wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR) {
            result.error = fmt::format("wait4: {}", std::strerror(errno));
            return result;
        }
    }
    result.timed_out = killed;
    result.wall_time = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - started);
    // Converts a timeval, seconds plus microseconds, into one microsecond duration.
    const auto microseconds = [](const timeval& time) {
        return std::chrono::seconds(time.tv_sec) + std::chrono::microseconds(time.tv_usec);
    };
    result.cpu_time = microseconds(usage.ru_utime) + microseconds(usage.ru_stime);
    // If neither test holds, exit_code stays -1 and signal stays 0.
    if (WIFEXITED(status)) {
        result.exit_code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    return result;
}

// The child only rearranges descriptors and execs, because the arrays were built before the fork.
// execve takes argv[0] as a path with no PATH lookup, unlike run_process. A failed exec ends the
// child with 127, and the parent keeps its own `out_fd`.
pid_t start_with_output(ExecArrays& exec, int out_fd) {
    const pid_t pid = ::fork();
    if (pid < 0) {
        throw std::runtime_error(fmt::format("fork failed: {}", std::strerror(errno)));
    }
    if (pid == 0) {
        ::setpgid(0, 0);
        const int null_fd = ::open("/dev/null", O_RDWR);
        ::dup2(null_fd, 0);
        ::dup2(out_fd, 1);
        ::dup2(null_fd, 2);
        ::execve(exec.argv()[0], exec.argv(), exec.envp());
        ::_exit(127);
    }
    return pid;
}

// fmt prints `timed_out` as true or false. The error part appears only when `error` is not empty.
std::string describe(const ProcessResult& result) {
    return fmt::format(
        "exit code {}, signal {}, timed out {}{}\n--- stdout ---\n{}\n--- stderr ---\n{}",
        result.exit_code, result.signal, result.timed_out,
        result.error.empty() ? "" : ", error: " + result.error, result.out, result.err);
}

} // namespace velmora::testing
