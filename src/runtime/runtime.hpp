#pragma once

#include <cstddef>
#include <memory>
#include <thread>
#include <vector>

namespace velmora::runtime {

namespace detail {
class Core;
} // namespace detail

// The worker count to use: VELMORA_WORKER_THREADS when it is a positive integer, else the number
// of logical processors, and 1 when the system reports none.
std::size_t default_worker_count();

// A pool of worker threads that runs spawned tasks; one per process. Constructing it makes it
// current, so spawn() finds it from any thread.
class Runtime {
  public:
    // Starts `worker_count` threads (at least one). Throws std::system_error when a thread
    // cannot be started; threads already started are stopped again first.
    explicit Runtime(std::size_t worker_count);

    // Shuts down: queued tasks that never started are dropped (their handles report
    // cancellation), then every worker thread is joined. A task blocked in a call keeps the
    // destructor waiting until that call returns.
    ~Runtime();

    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // The runtime made current by the most recent constructor, or nullptr when none is alive.
    static Runtime* current();

    // The number of worker threads.
    std::size_t worker_count() const;

    // The scheduler shared with the tasks and continuations it runs.
    const std::shared_ptr<detail::Core>& core() const { return m_core; }

  private:
    std::shared_ptr<detail::Core> m_core;
    std::vector<std::thread> m_workers;
};

} // namespace velmora::runtime
