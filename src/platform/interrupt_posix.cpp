#include "platform/interrupt.hpp"

#include "platform/interrupt_ending.hpp"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <thread>

namespace velmora::platform {

namespace {

// The three signals, less those ignored at start: nohup and a script's background job promise
// that those do not end the program, and a blocked signal would be queued even so.
sigset_t handled_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction current {};
        if (::sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) {
            continue;
        }
        sigaddset(&set, signal_number);
    }
    return set;
}

// Whether another process sent the signal (kill(2), sigqueue(3)); the kernel's own, such as
// the terminal's Ctrl-C or hang-up, reach the whole foreground group.
bool sent_by_a_process(const siginfo_t& info) {
    return info.si_code <= 0;
}

void take_signals(const sigset_t set) {
    while (true) {
        siginfo_t info{};
        const int signal_number = ::sigwaitinfo(&set, &info);
        if (signal_number < 0) {
            continue;
        }
        if (!detail::interrupts_ignored()) {
            detail::clean_up_before_exit();
            ::_exit(interrupt_exit_status(signal_number));
        }
        if (sent_by_a_process(info)) {
            detail::with_interrupt_receiver([signal_number](ProcessId child) {
                ::kill(static_cast<pid_t>(child), signal_number);
            });
        }
    }
}

} // namespace

void start_interrupt_handling() {
    static std::once_flag started;
    std::call_once(started, [] {
        const sigset_t set = handled_signals();
        if (sigisemptyset(&set)) {
            return;
        }
        ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
        std::thread(take_signals, set).detach();
    });
}

} // namespace velmora::platform
