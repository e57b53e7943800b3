#pragma once

#include "result.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velmora::platform {

// How a child process ended: its exit code when it exited, else the signal that ended it.
struct ExitStatus {
    std::optional<int> code;
    int signal = 0;

    bool operator==(const ExitStatus&) const = default;
};

// The system's number for a process.
using ProcessId = std::int64_t;

// The owner of one started child process. Move-only. The child shares this process's standard
// streams and environment (on Windows also its console); nothing is piped.
class ChildProcess {
  public:
    // Starts `program` with `args` (the program name is not among them) in `working_dir` (this
    // process's own when empty). A program without a directory part is looked up in PATH; one
    // with a relative directory part is taken from this process's current directory, not from
    // `working_dir`. On Windows a program named without an extension is also tried with ".exe",
    // and the arguments reach the child quoted so that its C runtime (CommandLineToArgvW) splits
    // them back exactly. Failure: the I/O error's description, e.g. "No such file or directory
    // (os error 2)".
    static Result<ChildProcess> start(const std::filesystem::path& program,
                                      const std::vector<std::string>& args,
                                      const std::filesystem::path& working_dir);

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Waits for a child that nobody has waited for yet, so that no child is left unreaped: the
    // owner's holder stays until the child has ended.
    ~ChildProcess();

    // The child's process id; -1 once it has been waited for.
    ProcessId id() const { return m_id; }

    // Blocks until the child has ended and reaps it. Calling it again fails. Failure: the I/O
    // error's description. On Windows a child always exits with a code (signal stays 0).
    Result<ExitStatus> wait();

  private:
    ChildProcess(ProcessId id, std::intptr_t handle) : m_id(id), m_handle(handle) {}
    // Waits for a live child and lets go of it; nothing when there is none.
    void reap() noexcept;

    ProcessId m_id = -1;
    std::intptr_t m_handle = 0; // Windows: the process handle; unused elsewhere
};

} // namespace velmora::platform
