#pragma once

// Internals shared by tasks, futures and join sets. Not for use outside src/runtime.

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace velmora::runtime::detail {

class TaskBase;

// Blocks the calling thread until `ready()` holds. On a worker thread the wait runs queued tasks
// inline meanwhile, so a task that waits never starves the work it waits for; a task run inline
// finishes before the waiter resumes. `ready` is called with the scheduler's lock held, until it
// first returns true; it may take object locks but must not block.
void block_until(const std::function<bool()>& ready);

// Wakes every thread in block_until or idle in a worker so they re-check their condition. Call
// after making a condition true and without holding locks that `ready` predicates take.
void notify_waiters();

// The task running on this thread (the innermost one when tasks run inline), or nullptr.
TaskBase* current_task();

// The scheduler state of one Runtime: its queue and whether it is stopping. Outlives the Runtime
// while continuations still refer to it; a stopped core cancels what it is given.
class Core {
  public:
    // Queues a task that is waiting to run. A task that was aborted meanwhile is skipped; a
    // stopping core cancels the task instead of queuing it.
    void enqueue(std::shared_ptr<TaskBase> task);

    // The worker loop: runs queued tasks until stop() is called.
    void work();

    // Stops the workers and cancels every queued task that has not started.
    void stop();

    std::size_t worker_count = 0;

  private:
    friend void block_until(const std::function<bool()>& ready);

    // Both guarded by the scheduler's lock.
    std::deque<std::shared_ptr<TaskBase>> m_queue;
    bool m_stopping = false;
};

// The state machine of one task, independent of its result type: pending (waiting for a
// future), queued, running, finished. Finishing runs the registered callbacks once.
class TaskBase {
  public:
    virtual ~TaskBase() = default;

    // Runs the body on this thread unless the task already finished (it was aborted).
    void run();

    // True once a result (or a cancellation) is stored. Never waits.
    bool is_finished() const;

    // Cancels the task: one that has not started finishes as cancelled at once; a running one
    // sees cancel_requested() and the cancel hook of what it awaits is called.
    void abort();

    bool cancel_requested() const;

    // Calls `callback` once the task has finished: at once (on this thread) when it already has,
    // else on the thread that finishes it.
    void on_finished(std::move_only_function<void()> callback);

    // Registers what to call when the running task is aborted while awaiting something; called
    // at once when an abort was already requested.
    void set_await_cancel(std::move_only_function<void()> hook);
    void clear_await_cancel();

    // Moves a pending task to queued; false when it finished meanwhile.
    bool mark_queued();

  protected:
    enum class Stage { Pending, Queued, Running, Finished };

    // Runs the body and stores its outcome through finish().
    virtual void execute() = 0;
    // Stores the cancellation outcome; called with m_mutex held.
    virtual void store_cancelled() = 0;
    // Destroys the body of a task cancelled before it ran, so what it holds (a channel's sender,
    // a file) goes at once rather than with the last handle. Called without m_mutex held.
    virtual void release_body() = 0;

    // Stores an outcome with `store` (called under m_mutex, unless the task finished already;
    // a task whose abort was requested stores the cancellation instead), then notifies.
    template <class Store> void finish(Store&& store) {
        std::vector<std::move_only_function<void()>> callbacks;
        std::move_only_function<void()> hook;
        {
            std::lock_guard lock(m_mutex);
            if (m_stage == Stage::Finished) {
                return;
            }
            if (m_cancel_requested) {
                store_cancelled();
            } else {
                store();
            }
            m_stage = Stage::Finished;
            callbacks.swap(m_callbacks);
            hook = std::move(m_await_cancel);
        }
        complete(callbacks);
    }

    mutable std::mutex m_mutex;

  private:
    void complete(std::vector<std::move_only_function<void()>>& callbacks);

    Stage m_stage = Stage::Pending;
    bool m_cancel_requested = false;
    std::vector<std::move_only_function<void()>> m_callbacks;
    std::move_only_function<void()> m_await_cancel;
};

} // namespace velmora::runtime::detail
