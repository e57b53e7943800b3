#include "platform/interrupt.hpp"

#include "platform/interrupt_ending.hpp"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <thread>

namespace velmora::platform {

namespace {

sigset_t handled_signals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

void take_signals() {
    const sigset_t set = handled_signals();
    while (true) {
        int signal_number = 0;
        if (::sigwait(&set, &signal_number) != 0) {
            continue;
        }
        if (!detail::interrupts_ignored()) {
            detail::clean_up_before_exit();
            ::_exit(interrupt_exit_status(signal_number));
        }
    }
}

} // namespace

void start_interrupt_handling() {
    static std::once_flag started;
    std::call_once(started, [] {
        const sigset_t set = handled_signals();
        ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
        std::thread(take_signals).detach();
    });
}

} // namespace velmora::platform
