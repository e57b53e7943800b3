#include "platform/interrupt.hpp"

#include "platform/console.hpp"
#include "platform/interrupt_ending.hpp"

#include <windows.h>

namespace velmora::platform {

namespace {

// The POSIX numbers, so that the exit status means the same on both: Ctrl-C and Ctrl-Break end
// the run as SIGINT does, a closed console window, a logoff or a shutdown as SIGHUP.
constexpr int k_sigint = 2;
constexpr int k_sighup = 1;

// Runs on a thread the system starts for the event.
BOOL WINAPI take_console_event(DWORD event) {
    int signal_number = 0;
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        signal_number = k_sigint;
        break;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        signal_number = k_sighup;
        break;
    default:
        return FALSE;
    }
    if (detail::interrupts_ignored()) {
        // The started server shares the console and takes the event itself.
        return TRUE;
    }
    detail::clean_up_before_exit();
    // After the display is cleared: the process ends without passing main's restore.
    restore_console();
    // As _exit: no destructor or library shutdown runs while other threads are mid-way.
    ::TerminateProcess(::GetCurrentProcess(),
                       static_cast<UINT>(interrupt_exit_status(signal_number)));
    ::ExitProcess(static_cast<UINT>(interrupt_exit_status(signal_number)));
}

} // namespace

void start_interrupt_handling() {
    static std::once_flag started;
    std::call_once(started, [] { ::SetConsoleCtrlHandler(take_console_event, TRUE); });
}

} // namespace velmora::platform
