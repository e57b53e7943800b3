#include "platform/interrupt.hpp"

#include "platform/file_operations.hpp"
#include "platform/interrupt_ending.hpp"
#include "platform/native_file.hpp"

#include <atomic>
#include <set>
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
    // Ordered, so that what lies below a directory comes after it.
    std::multiset<fs::path> created_directories;
    std::function<void()> cleanup;
    std::atomic<bool> ignoring{false};
    // Held while a signal is passed on, so that the receiver is not reaped meanwhile.
    std::mutex receiver_mutex;
    ProcessId receiver = -1;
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
    // Innermost first; one that holds anything (another download's file) stays.
    for (auto it = s.created_directories.rbegin(); it != s.created_directories.rend(); ++it) {
        static_cast<void>(native::remove_entry(*it, native::EntryKind::Directory));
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

void register_created_directory(const std::unique_lock<std::mutex>& held, const fs::path& path) {
    if (held.owns_lock()) {
        state().created_directories.insert(path);
    }
}

void unregister_created_directory(const std::unique_lock<std::mutex>& held, const fs::path& path) {
    if (!held.owns_lock()) {
        return;
    }
    auto& registered = state().created_directories;
    if (const auto found = registered.find(path); found != registered.end()) {
        registered.erase(found);
    }
}

void set_interrupt_cleanup(std::function<void()> clear) {
    auto lock = hold_commits();
    state().cleanup = std::move(clear);
}

void pass_interrupts_to(ProcessId child) {
    InterruptState& s = state();
    {
        std::lock_guard lock(s.receiver_mutex);
        s.receiver = child;
    }
    s.ignoring.store(true);
}

void detail::with_interrupt_receiver(const std::function<void(ProcessId)>& use) {
    InterruptState& s = state();
    std::lock_guard lock(s.receiver_mutex);
    if (s.receiver > 0) {
        use(s.receiver);
    }
}

void detail::forget_interrupt_receiver(ProcessId child) {
    InterruptState& s = state();
    std::lock_guard lock(s.receiver_mutex);
    if (s.receiver == child) {
        s.receiver = -1;
    }
}

} // namespace velmora::platform
