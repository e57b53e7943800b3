#include "platform/interrupt.hpp"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <utility>

namespace velmora::platform {

namespace {

namespace fs = std::filesystem;

struct InterruptState {
    std::mutex mutex; // the commit lock; also guards the fields below
    std::unordered_set<std::string> temporaries;
    std::function<void()> cleanup;
    std::atomic<bool> ignoring{false};
};

InterruptState& state() {
    // Never destroyed: the signal thread may use it while the process exits.
    static auto* const instance = new InterruptState;
    return *instance;
}

sigset_t handled_signals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

[[noreturn]] void end_process(int signal_number) {
    InterruptState& s = state();
    // Taken for good: no rename or new temporary file follows.
    s.mutex.lock();
    for (const auto& path : s.temporaries) {
        std::error_code error;
        fs::remove_all(path, error);
    }
    if (s.cleanup) {
        s.cleanup();
    }
    ::_exit(interrupt_exit_status(signal_number));
}

void take_signals() {
    const sigset_t set = handled_signals();
    while (true) {
        int signal_number = 0;
        if (::sigwait(&set, &signal_number) != 0) {
            continue;
        }
        if (!state().ignoring.load()) {
            end_process(signal_number);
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

std::unique_lock<std::mutex> hold_commits() {
    return std::unique_lock(state().mutex);
}

void register_temporary(const std::unique_lock<std::mutex>& held, const fs::path& path) {
    if (held.owns_lock()) {
        state().temporaries.insert(path.native());
    }
}

void unregister_temporary(const std::unique_lock<std::mutex>& held, const fs::path& path) {
    if (held.owns_lock()) {
        state().temporaries.erase(path.native());
    }
}

void set_interrupt_cleanup(std::function<void()> clear) {
    auto lock = hold_commits();
    state().cleanup = std::move(clear);
}

void ignore_interrupts() {
    state().ignoring.store(true);
}

} // namespace velmora::platform
