#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmora::testing {

// What to run: the program (a path, or a name looked up in PATH), its arguments (without the
// program name), environment changes on top of this process's environment, the working
// directory (empty: this process's), the text given on standard input (none: /dev/null) and a
// time-out after which the process and everything it started are killed.
//
// Only for a LiveProcess, which sets them up between fork and exec: the standard descriptors
// (0 to 2) the program starts without, its file size limit in bytes, and the user and group id
// it runs as, with no supplementary groups (this process must be root), the most processes
// and threads that user may have (RLIMIT_NPROC; root has no such limit), and which of SIGINT,
// SIGTERM and SIGHUP it starts with ignored (as under nohup; the others of the three start at
// their default action and unblocked, whatever this process has). A TerminalProcess takes the
// limits, the user and the signals too.
struct ProcessSpec {
    std::string program;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;
    std::vector<std::string> unset_env;
    std::filesystem::path cwd;
    std::optional<std::string> stdin_text;
    std::chrono::milliseconds timeout{std::chrono::minutes(2)};
    std::vector<int> closed_descriptors;
    std::optional<std::uint64_t> file_size_limit;
    std::optional<unsigned> user_and_group_id;
    std::optional<unsigned> process_limit;
    std::vector<int> ignored_signals;
};

// How it ended. `exit_code` is the exit status when the process exited (-1 otherwise);
// `signal` the signal that ended it (0 otherwise); `timed_out` whether it was killed for
// taking too long; `error` a description when it could not be started at all. `wall_time` runs
// from the start to the reaping; `cpu_time` is the user and system time of the process itself
// (not of what it started).
struct ProcessResult {
    int exit_code = -1;
    int signal = 0;
    bool timed_out = false;
    std::string out;
    std::string err;
    std::string error;
    std::chrono::microseconds wall_time{0};
    std::chrono::microseconds cpu_time{0};
};

// Runs the process to its end and captures its standard output and error. The process gets a
// process group of its own so that a time-out also ends the processes it started. Never throws
// for a failure of the child; a failure to start it is reported in `error`.
ProcessResult run_process(const ProcessSpec& spec);

// A readable one-paragraph account of a result (for test failure messages).
std::string describe(const ProcessResult& result);

// The environment a child of `spec` gets, as NAME=value texts: this process's, less
// `unset_env`, with `env` set over it.
std::vector<std::string> child_environment(const ProcessSpec& spec);

// The argument and environment arrays of an exec-style call for `spec` (spec.program, then
// spec.args; child_environment(spec)), made before a fork so that the child only calls exec.
class ExecArrays {
  public:
    explicit ExecArrays(const ProcessSpec& spec);
    ExecArrays(const ExecArrays&) = delete;
    ExecArrays& operator=(const ExecArrays&) = delete;

    char** argv() { return m_argv.data(); }
    char** envp() { return m_envp.data(); }

  private:
    std::vector<std::string> m_words;
    std::vector<std::string> m_variables;
    std::vector<char*> m_argv;
    std::vector<char*> m_envp;
};

// Starts `exec` in a process group of its own, with its standard output on `out_fd` and its
// standard input and error on /dev/null, for a test that reads the output as it comes. Returns
// the process id; throws std::runtime_error when there is no process.
pid_t start_with_output(ExecArrays& exec, int out_fd);

} // namespace velmora::testing
