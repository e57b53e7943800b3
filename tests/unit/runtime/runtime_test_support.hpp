#pragma once

#include "runtime/task.hpp"

#include <chrono>
#include <future>
#include <memory>

namespace velmora::runtime::test {

// Generous bound for anything that should finish at once; reaching it means a hang.
inline constexpr std::chrono::seconds k_hang_limit{60};

// A gate that blocks a worker thread outright (a std::future does not help with queued tasks),
// to keep a worker busy for as long as a test needs.
class Gate {
  public:
    void wait() const { m_opened.wait(); }
    void open() { m_promise.set_value(); }

  private:
    std::promise<void> m_promise;
    std::shared_future<void> m_opened = m_promise.get_future().share();
};

// Builds the runtime on the heap so that a test that finds a hang can leave it behind instead of
// blocking in its destructor forever.
class HangSafeRuntime {
  public:
    explicit HangSafeRuntime(std::size_t workers) : m_runtime(new Runtime(workers)) {}
    ~HangSafeRuntime() {
        if (!m_leak) {
            delete m_runtime;
        }
    }
    HangSafeRuntime(const HangSafeRuntime&) = delete;
    HangSafeRuntime& operator=(const HangSafeRuntime&) = delete;

    // Keeps the runtime (and its stuck workers) alive until the process ends.
    void leak() { m_leak = true; }
    Runtime& get() { return *m_runtime; }

  private:
    Runtime* m_runtime;
    bool m_leak = false;
};

// Joins `handle` from a helper thread and waits for that with the hang limit; nullopt on a hang
// (the runtime is then leaked so the test can fail instead of blocking).
template <class T>
std::optional<std::expected<T, TaskError>> join_within_limit(JoinHandle<T> handle,
                                                             HangSafeRuntime& runtime) {
    auto joined = std::make_shared<std::promise<std::expected<T, TaskError>>>();
    auto result = joined->get_future();
    std::thread([handle = std::move(handle), joined]() mutable {
        joined->set_value(handle.join());
    }).detach();
    if (result.wait_for(k_hang_limit) != std::future_status::ready) {
        runtime.leak();
        return std::nullopt;
    }
    return result.get();
}

} // namespace velmora::runtime::test
