#include "runtime/scheduler.hpp"

#include <condition_variable>

namespace velmora::runtime::detail {

namespace {

// One lock for every wait of the runtime, so that no wake-up is lost between a task's completion
// and a worker that is about to help with the queue. Idle workers sleep on a condition of their
// own: a completion wakes only the threads that wait for one, not every idle worker.
struct Hub {
    std::mutex mutex;
    std::condition_variable changed; // threads in block_until
    std::condition_variable work;    // idle workers
};

Hub& hub() {
    // Never destroyed: tasks may finish while static objects are being torn down.
    static Hub* instance = new Hub;
    return *instance;
}

thread_local TaskBase* t_current_task = nullptr;
thread_local Core* t_worker_core = nullptr;

} // namespace

void notify_waiters() {
    Hub& h = hub();
    { std::lock_guard lock(h.mutex); }
    h.changed.notify_all();
}

TaskBase* current_task() {
    return t_current_task;
}

void block_until(const std::function<bool()>& ready) {
    Hub& h = hub();
    Core* core = t_worker_core;
    std::unique_lock lock(h.mutex);
    while (!ready()) {
        if (core != nullptr && !core->m_stopping && !core->m_queue.empty()) {
            // A worker that waits helps: the awaited work may sit in this very queue.
            auto task = std::move(core->m_queue.front());
            core->m_queue.pop_front();
            lock.unlock();
            task->run();
            task.reset();
            lock.lock();
            continue;
        }
        h.changed.wait(lock);
    }
}

void Core::enqueue(std::shared_ptr<TaskBase> task) {
    if (!task->mark_queued()) {
        return;
    }
    Hub& h = hub();
    std::shared_ptr<TaskBase> refused;
    {
        std::lock_guard lock(h.mutex);
        if (m_stopping) {
            refused = std::move(task);
        } else {
            m_queue.push_back(std::move(task));
        }
    }
    if (refused) {
        refused->abort();
        return;
    }
    h.work.notify_one();
    // A worker waiting in block_until may be the only one free to run it.
    h.changed.notify_all();
}

void Core::work() {
    t_worker_core = this;
    Hub& h = hub();
    std::unique_lock lock(h.mutex);
    while (true) {
        h.work.wait(lock, [&] { return m_stopping || !m_queue.empty(); });
        if (m_stopping) {
            break;
        }
        auto task = std::move(m_queue.front());
        m_queue.pop_front();
        lock.unlock();
        task->run();
        task.reset();
        lock.lock();
    }
    t_worker_core = nullptr;
}

void Core::stop() {
    Hub& h = hub();
    std::deque<std::shared_ptr<TaskBase>> dropped;
    {
        std::lock_guard lock(h.mutex);
        m_stopping = true;
        dropped.swap(m_queue);
    }
    h.work.notify_all();
    h.changed.notify_all();
    for (auto& task : dropped) {
        task->abort();
    }
}

void TaskBase::run() {
    {
        std::lock_guard lock(m_mutex);
        if (m_stage == Stage::Finished) {
            return;
        }
        m_stage = Stage::Running;
    }
    TaskBase* outer = t_current_task;
    t_current_task = this;
    execute();
    t_current_task = outer;
}

bool TaskBase::is_finished() const {
    std::lock_guard lock(m_mutex);
    return m_stage == Stage::Finished;
}

bool TaskBase::cancel_requested() const {
    std::lock_guard lock(m_mutex);
    return m_cancel_requested;
}

void TaskBase::abort() {
    std::move_only_function<void()> hook;
    std::vector<std::move_only_function<void()>> callbacks;
    bool finished_now = false;
    {
        std::lock_guard lock(m_mutex);
        if (m_stage == Stage::Finished) {
            return;
        }
        m_cancel_requested = true;
        hook = std::move(m_await_cancel);
        if (m_stage != Stage::Running) {
            // Decided under the lock, so a worker that dequeues it now finds it finished.
            store_cancelled();
            m_stage = Stage::Finished;
            callbacks.swap(m_callbacks);
            finished_now = true;
        }
    }
    if (hook) {
        hook();
    }
    if (finished_now) {
        release_body();
        complete(callbacks);
    }
}

void TaskBase::on_finished(std::move_only_function<void()> callback) {
    {
        std::lock_guard lock(m_mutex);
        if (m_stage != Stage::Finished) {
            m_callbacks.push_back(std::move(callback));
            return;
        }
    }
    callback();
}

void TaskBase::set_await_cancel(std::move_only_function<void()> hook) {
    {
        std::lock_guard lock(m_mutex);
        if (!m_cancel_requested) {
            m_await_cancel = std::move(hook);
            return;
        }
    }
    hook();
}

void TaskBase::clear_await_cancel() {
    std::move_only_function<void()> hook;
    std::lock_guard lock(m_mutex);
    hook.swap(m_await_cancel);
}

bool TaskBase::mark_queued() {
    std::lock_guard lock(m_mutex);
    if (m_stage != Stage::Pending) {
        return false;
    }
    m_stage = Stage::Queued;
    return true;
}

void TaskBase::complete(std::vector<std::move_only_function<void()>>& callbacks) {
    // Callbacks first: a join set must hold the finished id before its waiter wakes.
    for (auto& callback : callbacks) {
        callback();
    }
    notify_waiters();
}

} // namespace velmora::runtime::detail
