#pragma once

#include "runtime/scheduler.hpp"
#include "runtime/task.hpp"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

namespace velmora::runtime {

namespace detail {

// The shared slot of a Promise/Future pair.
template <class T> class FutureState {
  public:
    bool is_ready() const {
        std::lock_guard lock(m_mutex);
        return m_ready;
    }

    // Stores the value (or marks the promise broken when `value` is empty); later calls are
    // ignored. Returns whether this call completed the future.
    bool complete(std::optional<T> value) {
        std::vector<std::move_only_function<void()>> callbacks;
        std::move_only_function<void()> hook;
        {
            std::lock_guard lock(m_mutex);
            if (m_ready) {
                return false;
            }
            m_value = std::move(value);
            m_ready = true;
            callbacks.swap(m_callbacks);
            hook = std::move(m_cancel_hook);
        }
        notify_waiters();
        for (auto& callback : callbacks) {
            callback();
        }
        return true;
    }

    void on_ready(std::move_only_function<void()> callback) {
        {
            std::lock_guard lock(m_mutex);
            if (!m_ready) {
                m_callbacks.push_back(std::move(callback));
                return;
            }
        }
        callback();
    }

    void set_cancel_hook(std::move_only_function<void()> hook) {
        std::move_only_function<void()> call_now;
        {
            std::lock_guard lock(m_mutex);
            if (m_ready) {
                return;
            }
            if (m_cancelled) {
                call_now = std::move(hook);
            } else {
                m_cancel_hook = std::move(hook);
            }
        }
        if (call_now) {
            call_now();
        }
    }

    void cancel() {
        std::move_only_function<void()> hook;
        {
            std::lock_guard lock(m_mutex);
            if (m_ready || m_cancelled) {
                return;
            }
            m_cancelled = true;
            hook = std::move(m_cancel_hook);
        }
        if (hook) {
            hook();
        }
    }

    // Moves the value out of a ready future; throws std::runtime_error for a broken promise
    // or a value already taken.
    T take() {
        std::lock_guard lock(m_mutex);
        if (!m_value) {
            throw std::runtime_error("future holds no value (broken promise)");
        }
        T value = std::move(*m_value);
        m_value.reset();
        return value;
    }

  private:
    mutable std::mutex m_mutex;
    bool m_ready = false;
    bool m_cancelled = false;
    std::optional<T> m_value;
    std::vector<std::move_only_function<void()>> m_callbacks;
    std::move_only_function<void()> m_cancel_hook;
};

} // namespace detail

template <class T> class Future;

// The producing end of a one-shot value. Move-only. Dropping it without a value breaks the
// promise: the future becomes ready and get() throws.
template <class T> class Promise {
  public:
    Promise() : m_state(std::make_shared<detail::FutureState<T>>()) {}
    Promise(Promise&&) noexcept = default;
    Promise& operator=(Promise&& other) noexcept {
        if (this != &other) {
            break_if_unset();
            m_state = std::move(other.m_state);
        }
        return *this;
    }
    Promise(const Promise&) = delete;
    Promise& operator=(const Promise&) = delete;
    ~Promise() { break_if_unset(); }

    // The future of this promise; call once.
    Future<T> get_future() const;

    // Completes the future. Returns false when it was already complete.
    bool set_value(T value) {
        return m_state && m_state->complete(std::optional<T>(std::move(value)));
    }

    // What to call when the consumer cancels before the value is set (at once when it already
    // has). The hook typically stops the work and then sets a value that tells so.
    void set_cancel_hook(std::move_only_function<void()> hook) {
        if (m_state) {
            m_state->set_cancel_hook(std::move(hook));
        }
    }

  private:
    void break_if_unset() {
        if (m_state) {
            m_state->complete(std::nullopt);
        }
    }

    std::shared_ptr<detail::FutureState<T>> m_state;
};

// The consuming end of a one-shot value. Move-only.
template <class T> class Future {
  public:
    Future() = default;
    explicit Future(std::shared_ptr<detail::FutureState<T>> state) : m_state(std::move(state)) {}

    // True once the value is there (or the promise was broken). Never waits.
    bool is_ready() const { return m_state && m_state->is_ready(); }

    // Waits for the value and moves it out; call once. On a worker thread the wait runs queued
    // tasks; when the waiting task is aborted, the future's cancel hook is called. Throws
    // std::runtime_error when the promise was dropped without a value.
    T get() {
        if (!m_state) {
            throw std::runtime_error("future holds no value (broken promise)");
        }
        auto state = m_state;
        if (detail::TaskBase* task = detail::current_task()) {
            task->set_await_cancel([state] { state->cancel(); });
            detail::block_until([&] { return state->is_ready(); });
            task->clear_await_cancel();
        } else {
            detail::block_until([&] { return state->is_ready(); });
        }
        return state->take();
    }

    // Calls `callback` once the value is there: at once when it already is, else on the thread
    // that completes the promise. The callback must be short and must not block.
    void on_ready(std::move_only_function<void()> callback) {
        if (m_state) {
            m_state->on_ready(std::move(callback));
        }
    }

    // Asks the producer to stop (calls the promise's cancel hook once); no effect once ready.
    void cancel() {
        if (m_state) {
            m_state->cancel();
        }
    }

    // The shared slot, for continuations.
    const std::shared_ptr<detail::FutureState<T>>& state() const { return m_state; }

  private:
    std::shared_ptr<detail::FutureState<T>> m_state;
};

template <class T> Future<T> Promise<T>::get_future() const {
    return Future<T>(m_state);
}

// Queues `f(value)` as a task of the current runtime once `future` is ready, so nothing occupies
// a worker while it waits. Aborting the handle before then cancels the future and the
// continuation never runs. The continuation takes the value: nothing else may wait for `future`.
// Throws std::logic_error when no runtime is current.
template <class U, class F>
auto spawn_after(const Future<U>& future, F&& f) -> JoinHandle<std::invoke_result_t<F, U>> {
    using R = std::invoke_result_t<F, U>;
    const auto& future_state = future.state();
    if (!future_state) {
        throw std::logic_error("spawn_after needs a future");
    }
    auto core = detail::current_core();
    auto task = std::make_shared<detail::TaskState<R>>(
        [future_state, body = std::forward<F>(f)]() mutable -> R {
            return std::invoke(body, future_state->take());
        });
    task->set_await_cancel([future_state] { future_state->cancel(); });
    // The callback owns the task, so a detached continuation still runs.
    future_state->on_ready([core, task]() mutable { core->enqueue(std::move(task)); });
    return JoinHandle<R>(std::move(task));
}

} // namespace velmora::runtime
