#pragma once

#include "runtime/runtime.hpp"
#include "runtime/scheduler.hpp"

#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

namespace velmora::runtime {

// How a task ended without a result: it threw (Panicked, with the exception's what()) or it was
// cancelled before it finished.
struct TaskError {
    enum class Kind { Panicked, Cancelled } kind;
    std::string message;

    // "task panicked: <message>" or "task was cancelled".
    std::string describe() const;

    bool operator==(const TaskError&) const = default;
};

namespace detail {

// A task with its body and its outcome.
template <class T> class TaskState final : public TaskBase {
  public:
    using Outcome = std::expected<T, TaskError>;

    explicit TaskState(std::move_only_function<T()> body) : m_body(std::move(body)) {}

    // Moves the outcome out; only valid once finished.
    Outcome take() {
        std::lock_guard lock(m_mutex);
        return std::move(*m_outcome);
    }

  private:
    void execute() override {
        std::optional<Outcome> outcome;
        try {
            auto body = std::move(m_body);
            if constexpr (std::is_void_v<T>) {
                body();
                outcome.emplace();
            } else {
                outcome.emplace(body());
            }
        } catch (const std::exception& error) {
            outcome.emplace(std::unexpected(TaskError{TaskError::Kind::Panicked, error.what()}));
        } catch (...) {
            outcome.emplace(
                std::unexpected(TaskError{TaskError::Kind::Panicked, "unknown exception"}));
        }
        finish([&] { m_outcome = std::move(outcome); });
    }

    void store_cancelled() override {
        m_outcome.emplace(std::unexpected(TaskError{TaskError::Kind::Cancelled, {}}));
    }

    void release_body() override {
        std::move_only_function<T()> gone;
        std::lock_guard lock(m_mutex);
        gone.swap(m_body);
    }

    std::move_only_function<T()> m_body;
    std::optional<Outcome> m_outcome;
};

// The runtime that spawn() uses; throws std::logic_error when none is current.
std::shared_ptr<Core> current_core();

} // namespace detail

// The handle of a spawned task. Move-only; dropping it detaches the task (it keeps running).
template <class T> class JoinHandle {
  public:
    JoinHandle() = default;
    explicit JoinHandle(std::shared_ptr<detail::TaskState<T>> state) : m_state(std::move(state)) {}

    // True once the task has finished (or when the handle holds no task). Never waits.
    bool is_finished() const { return !m_state || m_state->is_finished(); }

    // Waits for the task and takes its outcome: its value, Panicked when it threw, Cancelled
    // when it was aborted before finishing. On a worker thread the wait runs queued tasks inline
    // (each to its end before this returns). The handle is empty afterwards.
    std::expected<T, TaskError> join() {
        if (!m_state) {
            return std::unexpected(TaskError{TaskError::Kind::Cancelled, {}});
        }
        auto state = std::move(m_state);
        detail::block_until([&] { return state->is_finished(); });
        return state->take();
    }

    // Cancels the task: one not started never runs; a running one sees this_task_cancelled()
    // and what it awaits with a cancel hook (a transfer) is cancelled.
    void abort() {
        if (m_state) {
            m_state->abort();
        }
    }

    // Gives the task up: it runs on and nobody will join it.
    void detach() { m_state.reset(); }

    // The task's state, for join sets.
    const std::shared_ptr<detail::TaskState<T>>& state() const { return m_state; }

  private:
    std::shared_ptr<detail::TaskState<T>> m_state;
};

// Runs `f` as a task on the current runtime. Throws std::logic_error when no runtime is current.
template <class F> auto spawn(F&& f) -> JoinHandle<std::invoke_result_t<F>> {
    using T = std::invoke_result_t<F>;
    auto state = std::make_shared<detail::TaskState<T>>(std::forward<F>(f));
    detail::current_core()->enqueue(state);
    return JoinHandle<T>(std::move(state));
}

// True when the task running on this thread has been aborted; false outside tasks.
bool this_task_cancelled();

// A set of tasks whose outcomes are taken in completion order. Dropping the set aborts every
// task still in it.
template <class T> class JoinSet {
  public:
    JoinSet() = default;
    JoinSet(const JoinSet&) = delete;
    JoinSet& operator=(const JoinSet&) = delete;

    // The newest tasks are aborted first: they are the ones still queued, and a worker that an
    // older task frees on its abort must not find one of them not yet aborted and start it.
    ~JoinSet() {
        for (auto entry = m_tasks.rbegin(); entry != m_tasks.rend(); ++entry) {
            entry->second.abort();
        }
    }

    // Spawns `f` on the current runtime into the set.
    template <class F> void spawn(F&& f) { add(runtime::spawn(std::forward<F>(f))); }

    // Takes over a spawned task.
    void add(JoinHandle<T> handle) {
        if (!handle.state()) {
            return;
        }
        const std::uint64_t id = m_next_id++;
        auto state = handle.state();
        m_tasks.emplace(id, std::move(handle));
        state->on_finished([finished = m_finished, id] {
            std::lock_guard lock(finished->mutex);
            finished->ids.push_back(id);
        });
    }

    // Waits for the next task to finish and takes its outcome; nullopt when the set is empty.
    // On a worker thread the wait runs queued tasks.
    std::optional<std::expected<T, TaskError>> join_next() {
        if (m_tasks.empty()) {
            return std::nullopt;
        }
        std::uint64_t id = 0;
        detail::block_until([&] {
            std::lock_guard lock(m_finished->mutex);
            if (m_finished->ids.empty()) {
                return false;
            }
            id = m_finished->ids.front();
            m_finished->ids.pop_front();
            return true;
        });
        auto node = m_tasks.extract(id);
        return node.mapped().join();
    }

    // The number of tasks not yet taken.
    std::size_t size() const { return m_tasks.size(); }
    bool empty() const { return m_tasks.empty(); }

  private:
    struct Finished {
        std::mutex mutex;
        std::deque<std::uint64_t> ids;
    };

    std::shared_ptr<Finished> m_finished = std::make_shared<Finished>();
    std::map<std::uint64_t, JoinHandle<T>> m_tasks;
    std::uint64_t m_next_id = 0;
};

} // namespace velmora::runtime
