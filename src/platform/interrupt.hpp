#pragma once

#include "platform/process.hpp"

#include <filesystem>
#include <functional>
#include <mutex>

namespace velmora::platform {

// SIGINT, SIGTERM and SIGHUP end an installation cleanly: the temporary files and directories
// of this process are removed, targets stay as they were (or complete, when their last rename
// already happened), the display is cleared, and the process exits with 128 + the signal number.
// One of them that was ignored when the process started (nohup, a script's background job)
// stays ignored, also in the programs it starts.
// On Windows the console's events do the same: Ctrl-C and Ctrl-Break as SIGINT (status 130), a
// closed console, a logoff or a shutdown as SIGHUP (status 129).

// Blocks the three signals (those not ignored at start) in the calling thread (and so in every
// thread it starts later) and starts the thread that takes them; on Windows it installs the console
// event handler. Called once, first thing in main, before any other thread exists. Without it (in
// the unit tests) signals and console events keep their default action. Throws std::system_error
// when the system refuses the thread (at the process limit).
void start_interrupt_handling();

// Held while a finished temporary file or directory is renamed into place and its registration
// dropped, and while one is created and registered: an interrupt waits for the holder, so it
// never sees a rename half done or a temporary path it does not know.
std::unique_lock<std::mutex> hold_commits();

// The temporary paths removed on interrupt (a directory with everything below it). `held` is
// the caller's hold_commits(), kept around the creation or rename that goes with the change.
void register_temporary(const std::unique_lock<std::mutex>& held,
                        const std::filesystem::path& path);
void unregister_temporary(const std::unique_lock<std::mutex>& held,
                          const std::filesystem::path& path);

// The directories that a piece of work made for its files and removes again when it fails
// (CreatedDirectories): an interrupt removes them too, innermost first, each while it is empty.
// Registered once for each time it was made, unregistered once when it is removed or kept.
void register_created_directory(const std::unique_lock<std::mutex>& held,
                                const std::filesystem::path& path);
void unregister_created_directory(const std::unique_lock<std::mutex>& held,
                                  const std::filesystem::path& path);

// Runs `clear` on interrupt, after the temporary paths are gone and before the exit; an empty
// function removes it. One at a time (the progress display).
void set_interrupt_cleanup(std::function<void()> clear);

// From now on a signal (or console event) no longer ends the process: the started server
// `child` shares the console and takes the terminal's signals itself, and the installer waits
// for it. On POSIX a signal that another process sent to this one alone (kill(2), as a container
// manager stops a service) is passed on to `child`, once, until it is reaped; one that the
// terminal sent to the whole foreground group has reached `child` already.
void pass_interrupts_to(ProcessId child);

// The exit status for an interrupt by `signal_number`.
constexpr int interrupt_exit_status(int signal_number) {
    return 128 + signal_number;
}

} // namespace velmora::platform
