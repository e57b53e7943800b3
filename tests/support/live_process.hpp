#pragma once

#include "support/run_process.hpp"
#include "support/temp_dir.hpp"

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace velmora::testing {

// What a child process takes on between its fork and its exec: the file size and process limits
// and the user that its ProcessSpec names. Made before the fork: a program given by its path that
// runs as another user is copied, for as long as this lives, into a directory of its own that
// every user may enter, so that a checkout in a private directory works too.
class ChildSettings {
  public:
    explicit ChildSettings(const ProcessSpec& spec);

    // The ProcessSpec given, with the copy as its program.
    const ProcessSpec& spec() const { return m_spec; }

    // In the child: sets the limits and the user; false when one cannot be set.
    bool take() const noexcept;

  private:
    std::optional<TempDir> m_program_copy;
    ProcessSpec m_spec;
    rlimit m_file_size{};
};

// A program started in the background with standard input from /dev/null and its standard output
// and error into files, so a test can act while it runs (signal it, look at its files) and then
// collect how it ended. Killed with its process group when dropped unfinished.
class LiveProcess {
  public:
    // Starts spec.program with spec.args, spec.env and spec.cwd, less the closed descriptors,
    // with the ChildSettings of `spec` (stdin_text and timeout are not used). Throws
    // std::runtime_error when it cannot be started.
    explicit LiveProcess(const ProcessSpec& spec);
    ~LiveProcess();
    LiveProcess(const LiveProcess&) = delete;
    LiveProcess& operator=(const LiveProcess&) = delete;

    pid_t pid() const { return m_pid; }

    // Sends `signal_number` to the process (not to its process group).
    void signal(int signal_number) const;

    // Waits at most `timeout` for the end; the result has timed_out set (and the process group
    // killed) when it did not end in time.
    ProcessResult wait(std::chrono::milliseconds timeout);

  private:
    ChildSettings m_settings; // the program's copy is removed once the process is gone
    pid_t m_pid = -1;
    bool m_reaped = false;
    std::filesystem::path m_out;
    std::filesystem::path m_err;
};

// The short pause between two checks of eventually().
void poll_pause();

// Checks `condition` until it holds or `timeout` passes; tells whether it held.
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        poll_pause();
    }
    return true;
}

} // namespace velmora::testing
