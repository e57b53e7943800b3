/*
 * Gives tests a terminal to read from. PseudoTerminal opens a raw pseudo-terminal pair that code
 * in the test process writes to, and read_until collects what reaches the master side.
 * TerminalProcess starts a program with forkpty, so the slave side is its standard input, output
 * and error. Its output gathers in screen() until finish() kills the program if needed and reaps
 * it. without_escapes strips CSI sequences from such output so it can be compared as text.
 */
#include "support/pseudo_terminal.hpp"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace velmora::testing {

PseudoTerminal::PseudoTerminal(unsigned short columns, unsigned short rows) {
    winsize size{};
    size.ws_row = rows;
    size.ws_col = columns;
    if (::openpty(&m_master, &m_slave, nullptr, nullptr, &size) != 0) {
        throw std::runtime_error("openpty failed");
    }
    // Raw mode also turns off echo and line editing, so the bytes written arrive unchanged.
    termios settings{};
    ::tcgetattr(m_slave, &settings);
    ::cfmakeraw(&settings);
    ::tcsetattr(m_slave, TCSANOW, &settings);
}

PseudoTerminal::~PseudoTerminal() {
    ::close(m_master);
    ::close(m_slave);
}

std::string PseudoTerminal::read_until(const std::function<bool(const std::string&)>& done,
                                       std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // m_read keeps the bytes of earlier calls too, so `done` sees all the output so far.
    while (!done(m_read)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Less than one millisecond left rounds down to zero and ends the loop.
        if (left.count() <= 0) {
            break;
        }
        pollfd poll_fd{m_master, POLLIN, 0};
        if (::poll(&poll_fd, 1, static_cast<int>(left.count())) <= 0) {
            continue;
        }
        char buffer[4096];
        const ssize_t count = ::read(m_master, buffer, sizeof buffer);
        if (count > 0) {
            m_read.append(buffer, static_cast<std::size_t>(count));
        }
    }
    return m_read;
}

namespace {

// `spec` on a terminal that takes escape sequences, unless it names the kind itself.
ProcessSpec on_an_xterm(ProcessSpec spec) {
    spec.env.insert(spec.env.begin(), {"TERM", "xterm"});
    return spec;
}

} // namespace

TerminalProcess::TerminalProcess(const ProcessSpec& spec, unsigned short columns,
                                 unsigned short rows)
    : m_settings(on_an_xterm(spec)) {
    // Everything the child needs is prepared before the fork.
    ExecArrays exec(m_settings.spec());
    const std::string directory = spec.cwd.string();
    winsize size{};
    size.ws_row = rows;
    size.ws_col = columns;
    // forkpty gives the child a new session, with the terminal's slave side as its standard
    // descriptors, so the child leads its own process group.
    m_pid = ::forkpty(&m_master, nullptr, nullptr, &size);
    if (m_pid < 0) {
        throw std::runtime_error("forkpty failed");
    }
    if (m_pid == 0) {
        if (!m_settings.take() || (!directory.empty() && ::chdir(directory.c_str()) != 0)) {
            ::_exit(126);
        }
        ::execve(exec.argv()[0], exec.argv(), exec.envp());
        ::_exit(127);
    }
}

TerminalProcess::~TerminalProcess() {
    if (!m_reaped) {
        // With what it started (a server of `run`): the program leads a process group of its own.
        ::kill(-m_pid, SIGKILL);
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    ::close(m_master);
}

void TerminalProcess::signal(int signal_number) const {
    ::kill(m_pid, signal_number);
}

bool TerminalProcess::type(std::string_view keys) const {
    while (!keys.empty()) {
        const ssize_t count = ::write(m_master, keys.data(), keys.size());
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return false;
        }
        // A partial write leaves the rest of `keys` for the next round.
        keys.remove_prefix(static_cast<std::size_t>(count));
    }
    return true;
}

bool TerminalProcess::read_some(std::chrono::milliseconds timeout) {
    pollfd poll_fd{m_master, POLLIN, 0};
    // A time-out or a failed poll does not mean the writer has gone, so the result is true.
    if (::poll(&poll_fd, 1, static_cast<int>(timeout.count())) <= 0) {
        return true;
    }
    char buffer[4096];
    const ssize_t count = ::read(m_master, buffer, sizeof buffer);
    if (count > 0) {
        m_screen.append(buffer, static_cast<std::size_t>(count));
        return true;
    }
    return count < 0 && errno == EINTR; // otherwise the terminal's last writer has gone
}

int TerminalProcess::finish(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline &&
           read_some(std::chrono::milliseconds(1000))) {
    }
    ::kill(m_pid, SIGKILL); // only does something after the time-out
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    m_reaped = true;
    // A program ended by a signal, as after the time-out's kill, gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string without_escapes(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
            // Skips ESC and "[", then every parameter and intermediate byte up to the first byte
            // in 0x40 to 0x7E; the loop's ++i then passes that final byte. For "\x1b[31mred", i
            // stops on 'm' and only "red" is kept.
            i += 2;
            while (i < text.size() && (text[i] < 0x40 || text[i] > 0x7E)) {
                ++i;
            }
            continue;
        }
        out += text[i];
    }
    return out;
}

} // namespace velmora::testing
