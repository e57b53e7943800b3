/*
 * Implements the Runtime: the constructor starts worker threads that all run one shared Core and
 * then publishes the runtime in a process-wide pointer, where spawn() and current_core() find it.
 * The destructor withdraws it, stops the core and joins the workers. Also holds the worker-count
 * default and the TaskError text.
 */
#include "runtime/runtime.hpp"

#include "runtime/scheduler.hpp"
#include "runtime/task.hpp"

#include <atomic>
#include <charconv>
#include <cstdlib>
#include <stdexcept>
#include <string_view>
#include <system_error>

namespace velmora::runtime {

namespace {

// Written only by the constructor and cleared by the destructor; nullptr when no runtime is
// current.
std::atomic<Runtime*> g_current{nullptr};

} // namespace

std::size_t default_worker_count() {
    if (const char* value = std::getenv("VELMORA_WORKER_THREADS")) {
        const std::string_view text(value);
        std::size_t count = 0;
        // The whole text must parse as a positive number, so "8" gives 8 while "8x" or "0" falls
        // back to the processor count.
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
        if (error == std::errc() && end == text.data() + text.size() && count > 0) {
            return count;
        }
    }
    const unsigned processors = std::thread::hardware_concurrency();
    return processors == 0 ? 1 : processors;
}

Runtime::Runtime(std::size_t worker_count) : m_core(std::make_shared<detail::Core>()) {
    if (worker_count == 0) {
        worker_count = 1;
    }
    m_core->worker_count = worker_count;
    m_workers.reserve(worker_count);
    try {
        for (std::size_t i = 0; i < worker_count; ++i) {
            m_workers.emplace_back([core = m_core] { core->work(); });
        }
    } catch (...) {
        m_core->stop();
        for (auto& worker : m_workers) {
            worker.join();
        }
        throw;
    }
    // Published last, so current() never returns a runtime whose workers failed to start.
    g_current.store(this, std::memory_order_release);
}

Runtime::~Runtime() {
    Runtime* self = this;
    // Cleared only when it still points here, so destroying an older runtime leaves a newer one
    // current.
    g_current.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
    m_core->stop();
    for (auto& worker : m_workers) {
        worker.join();
    }
}

Runtime* Runtime::current() {
    return g_current.load(std::memory_order_acquire);
}

std::size_t Runtime::worker_count() const {
    return m_core->worker_count;
}

std::string TaskError::describe() const {
    if (kind == Kind::Cancelled) {
        return "task was cancelled";
    }
    return "task panicked: " + message;
}

bool this_task_cancelled() {
    const detail::TaskBase* task = detail::current_task();
    return task != nullptr && task->cancel_requested();
}

namespace detail {

std::shared_ptr<Core> current_core() {
    Runtime* runtime = Runtime::current();
    if (runtime == nullptr) {
        throw std::logic_error("no runtime is running");
    }
    return runtime->core();
}

} // namespace detail

} // namespace velmora::runtime
