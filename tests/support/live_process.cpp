/*
 * Starts a program in the background for a test and collects how it ended. ChildSettings is built
 * before the fork, and copies the program when it runs as another user. Its take() runs in the
 * child between fork and exec to reset signals, set limits and switch user. LiveProcess forks and
 * points the child's standard streams at /dev/null and two capture files. wait() reaps the child
 * and reads those files back. The destructor kills and reaps a child that was never waited for.
 */
#include "support/live_process.hpp"

#include "support/temp_dir.hpp"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <thread>

namespace velmora::testing {

namespace {

// The name joins the process id and a per-process counter, so one LiveProcess gets
// "velmora-live-1234-0.out" and "velmora-live-1234-1.err" and the next counts on from 2. The
// counter is atomic for tests that start processes from several threads.
std::filesystem::path capture_file(const char* stream) {
    static std::atomic<unsigned> counter{0};
    return std::filesystem::temp_directory_path() /
           ("velmora-live-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "." +
            stream);
}

// `program` copied into `dir`, both open to every user to enter, read and run.
std::string copy_for_everyone(const std::string& program, const TempDir& dir) {
    namespace fs = std::filesystem;
    const fs::perms everyone = fs::perms::owner_all | fs::perms::group_read |
                               fs::perms::group_exec | fs::perms::others_read |
                               fs::perms::others_exec;
    const fs::path copy = dir / fs::path(program).filename();
    fs::copy_file(program, copy);
    // The directory needs the execute bit as well, or another user could not reach the copy inside
    // it.
    fs::permissions(dir.path(), everyone);
    fs::permissions(copy, everyone);
    return copy.string();
}

bool is_closed(const ProcessSpec& spec, int fd) {
    return std::find(spec.closed_descriptors.begin(), spec.closed_descriptors.end(), fd) !=
           spec.closed_descriptors.end();
}

} // namespace

ChildSettings::ChildSettings(const ProcessSpec& spec) : m_spec(spec) {
    if (spec.user_and_group_id && spec.program.find('/') != std::string::npos) {
        // The user may not be able to reach the build where the checkout lives.
        m_program_copy.emplace("velmora-program");
        m_spec.program = copy_for_everyone(spec.program, *m_program_copy);
    }
    ::getrlimit(RLIMIT_FSIZE, &m_file_size);
    if (spec.file_size_limit) {
        m_file_size.rlim_cur = static_cast<rlim_t>(*spec.file_size_limit);
    }
}

bool ChildSettings::take() const noexcept {
    sigset_t unblocked;
    sigemptyset(&unblocked);
    // A forked child inherits the test process's dispositions and blocked mask, and an ignored or
    // blocked signal stays that way across execve. Each of these three is set to ignored or
    // default as ignored_signals says, then unblocked.
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        const bool ignored = std::find(m_spec.ignored_signals.begin(), m_spec.ignored_signals.end(),
                                       signal_number) != m_spec.ignored_signals.end();
        if (::signal(signal_number, ignored ? SIG_IGN : SIG_DFL) == SIG_ERR) {
            return false;
        }
        sigaddset(&unblocked, signal_number);
    }
    if (::sigprocmask(SIG_UNBLOCK, &unblocked, nullptr) != 0) {
        return false;
    }
    if (::setrlimit(RLIMIT_FSIZE, &m_file_size) != 0) {
        return false;
    }
    if (m_spec.process_limit) {
        const rlimit processes{*m_spec.process_limit, *m_spec.process_limit};
        if (::setrlimit(RLIMIT_NPROC, &processes) != 0) {
            return false;
        }
    }
    // Groups, then group, then user: once setuid has given up root, the two calls before it would
    // fail.
    return !m_spec.user_and_group_id ||
           (::setgroups(0, nullptr) == 0 && ::setgid(*m_spec.user_and_group_id) == 0 &&
            ::setuid(*m_spec.user_and_group_id) == 0);
}

LiveProcess::LiveProcess(const ProcessSpec& spec)
    : m_settings(spec), m_out(capture_file("out")), m_err(capture_file("err")) {
    // Everything the child needs is prepared before the fork.
    ExecArrays exec(m_settings.spec());
    // The child makes only system calls and allocates nothing, as a forked copy of a process with
    // threads must.
    const std::string directory = spec.cwd.string();
    const std::string out = m_out.string();
    const std::string err = m_err.string();
    const bool closed[3] = {is_closed(spec, 0), is_closed(spec, 1), is_closed(spec, 2)};
    m_pid = ::fork();
    if (m_pid < 0) {
        throw std::runtime_error("fork failed");
    }
    // In the child, which first leads a new process group, so that kill(-m_pid) reaches everything
    // it starts.
    if (m_pid == 0) {
        ::setpgid(0, 0);
        // All three files are opened before any descriptor is replaced. Exit status 126 reports a
        // failed setup, and 127 a failed execve.
        const int in_fd = ::open("/dev/null", O_RDONLY);
        const int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int sources[3] = {in_fd, out_fd, err_fd};
        if (in_fd < 0 || out_fd < 0 || err_fd < 0) {
            ::_exit(126);
        }
        for (int fd = 0; fd < 3; ++fd) {
            if (closed[fd] ? ::close(fd) != 0 : ::dup2(sources[fd], fd) < 0) {
                ::_exit(126);
            }
        }
        for (const int source : sources) {
            if (source > 2) {
                ::close(source);
            }
        }
        if (!m_settings.take() || (!directory.empty() && ::chdir(directory.c_str()) != 0)) {
            ::_exit(126);
        }
        ::execve(exec.argv()[0], exec.argv(), exec.envp());
        ::_exit(127);
    }
}

LiveProcess::~LiveProcess() {
    // The group is killed, then the process by its own pid as well, and waitpid reaps it so no
    // zombie stays behind.
    if (m_pid > 0 && !m_reaped) {
        ::kill(-m_pid, SIGKILL);
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    std::error_code ignored;
    std::filesystem::remove(m_out, ignored);
    std::filesystem::remove(m_err, ignored);
}

void LiveProcess::signal(int signal_number) const {
    ::kill(m_pid, signal_number);
}

ProcessResult LiveProcess::wait(std::chrono::milliseconds timeout) {
    ProcessResult result;
    if (m_reaped) {
        result.error = "already waited for";
        return result;
    }
    // A pidfd turns readable when the process ends, so poll returns 1 then and 0 when the time-out
    // passes. If pidfd_open fails, ended is false and the process is killed as on a time-out.
    const int process = static_cast<int>(::syscall(SYS_pidfd_open, m_pid, 0));
    pollfd poll_fd{process, POLLIN, 0};
    const bool ended = process >= 0 && ::poll(&poll_fd, 1, static_cast<int>(timeout.count())) == 1;
    if (process >= 0) {
        ::close(process);
    }
    if (!ended) {
        result.timed_out = true;
        ::kill(-m_pid, SIGKILL);
        ::kill(m_pid, SIGKILL);
    }
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    m_reaped = true;
    if (WIFEXITED(status)) {
        result.exit_code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    result.out = read_file(m_out);
    result.err = read_file(m_err);
    return result;
}

// At 5 ms a pause, eventually()'s default 60 seconds allow about 12000 checks.
void poll_pause() {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

} // namespace velmora::testing
