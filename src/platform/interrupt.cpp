#include "platform/interrupt.hpp"

#include "platform/file_operations.hpp"
#include "platform/interrupt_ending.hpp"

#include <atomic>
#include <string>
#include <system_error>
#include <unordered_set>
#include <utility>

namespace velmora::platform {

namespace {

namespace fs = std::filesystem;

struct InterruptState {
    std::mutex mutex; // the commit lock; also guards the fields below
    std::unordered_set<fs::path::string_type> temporaries;
    std::function<void()> cleanup;
    std::atomic<bool> ignoring{false};
};

InterruptState& state() {
    // Never destroyed: the interrupt's thread may use it while the process exits.
    static auto* const instance = new InterruptState;
    return *instance;
}

} // namespace

bool detail::interrupts_ignored() {
    return state().ignoring.load();
}

void detail::clean_up_before_exit() {
    InterruptState& s = state();
    // Taken for good: no rename or new temporary file follows.
    s.mutex.lock();
    for (const auto& path : s.temporaries) {
        remove_tree_quietly(fs::path(path));
    }
    if (s.cleanup) {
        s.cleanup();
    }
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
