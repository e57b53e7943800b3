#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace velmora::translations::test {

// A one-shot signal between threads; waiting gives up after a time-out so a broken test fails
// instead of hanging.
class Gate {
  public:
    // Lets every present and future waiter through.
    void open() {
        {
            std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_changed.notify_all();
    }

    // True once the gate is open; false when `timeout` passed first.
    bool wait(std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [this] { return m_open; });
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

} // namespace velmora::translations::test
