#pragma once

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

// `text` without its escape sequences (CSI: ESC, "[", parameters, a final byte): what a terminal
// shows of it.
std::string without_escapes(std::string_view text);

} // namespace velmora::testing
