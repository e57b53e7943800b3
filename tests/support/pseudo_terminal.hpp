#pragma once

#include "support/live_process.hpp"
#include "support/run_process.hpp"

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace velmora::testing {

// A pseudo-terminal in raw mode (no line-feed translation): the code under test writes to
// `slave()`, the test reads what arrived at the master side.
class PseudoTerminal {
  public:
    explicit PseudoTerminal(unsigned short columns = 40, unsigned short rows = 24);
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    int slave() const { return m_slave; }

    // Reads until `done` holds for everything read so far, or the time-out passes; returns it.
    std::string read_until(const std::function<bool(const std::string&)>& done,
                           std::chrono::milliseconds timeout = std::chrono::seconds(10));

  private:
    int m_master = -1;
    int m_slave = -1;
    std::string m_read;
};

// A program started on a pseudo-terminal of its own (standard output and error both), for a test
// that reads what it draws there. Killed with its process group when dropped unfinished.
class TerminalProcess {
  public:
    // Starts spec.program with spec.args, spec.env and spec.cwd on a terminal `columns` wide
    // (TERM=xterm, unless spec.env sets TERM), with the ChildSettings of `spec` (stdin_text,
    // timeout and the closed descriptors are not used). Throws std::runtime_error when it cannot
    // be started.
    TerminalProcess(const ProcessSpec& spec, unsigned short columns, unsigned short rows = 30);
    ~TerminalProcess();
    TerminalProcess(const TerminalProcess&) = delete;
    TerminalProcess& operator=(const TerminalProcess&) = delete;

    pid_t pid() const { return m_pid; }

    // Sends `signal_number` to the program.
    void signal(int signal_number) const;

    // Types `keys` on the terminal, as a user does (Ctrl-C is "\x03"); false when they could not
    // all be written.
    bool type(std::string_view keys) const;

    // Adds to screen() what the program writes within `timeout`; false once the terminal's last
    // writer has gone.
    bool read_some(std::chrono::milliseconds timeout);

    // Reads until the terminal's last writer has gone, at most `timeout` (then the program is
    // killed), and reaps the program: its exit status, -1 when it did not exit.
    int finish(std::chrono::milliseconds timeout);

    // Every byte the program wrote to the terminal so far.
    const std::string& screen() const { return m_screen; }

  private:
    ChildSettings m_settings;
    pid_t m_pid = -1;
    int m_master = -1;
    bool m_reaped = false;
    std::string m_screen;
};

// `text` without its escape sequences (CSI: ESC, "[", parameters, a final byte): what a terminal
// shows of it.
std::string without_escapes(std::string_view text);

} // namespace velmora::testing
