/*
 * Exercises the JoinHandle that spawn returns, whose join yields a std::expected of the task's
 * value or a TaskError. is_finished answers without waiting, and an escaping exception becomes a
 * Panicked error with a describe() text. abort finishes a queued task as Cancelled and destroys
 * its closure on the spot. A running task only sees the abort through this_task_cancelled, and the
 * abort also cancels a Future the task is blocked on. Tests gate workers with Gate so each case
 * fixes which task holds the worker and which ones wait in the queue.
 */
#include "runtime/future.hpp"
#include "runtime/task.hpp"
#include "runtime_test_support.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace velmora::runtime {
namespace {

using test::Gate;

// A cancellation carries no detail, so whole TaskError values are compared with this one.
const TaskError k_cancelled{TaskError::Kind::Cancelled, {}};

TEST(JoinHandle, JoinYieldsTheValueAndIsFinishedNeverWaits) {
    Runtime runtime(2);
    Gate release;
    auto handle = spawn([&] {
        release.wait();
        return std::string("done");
    });
    // The task is parked on the gate, so this must report false without waiting for it.
    EXPECT_FALSE(handle.is_finished());
    release.open();
    EXPECT_EQ(handle.join(), std::string("done"));
}

TEST(JoinHandle, ReportsFinishedOnceTheTaskHasReturned) {
    Runtime runtime(1);
    auto handle = spawn([] { return 7; });
    auto after = spawn([] { return 0; });
    // Tasks on one worker run in spawn order, so once the later task is done the first has already
    // returned.
    ASSERT_EQ(after.join(), 0); // one worker: the first task has run by now
    EXPECT_TRUE(handle.is_finished());
    EXPECT_EQ(handle.join(), 7);
}

// name becomes the test-name suffix through the instantiation's naming lambda, so it has to be a
// valid gtest name.
struct PanicCase {
    std::string name;
    std::function<int()> body;
    std::string description;
};

class TaskPanics : public ::testing::TestWithParam<PanicCase> {};

TEST_P(TaskPanics, AnExceptionIsReportedAsPanicked) {
    Runtime runtime(1);
    // join reports the exception as an error value rather than rethrowing it.
    auto outcome = spawn(GetParam().body).join();
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error().kind, TaskError::Kind::Panicked);
    EXPECT_EQ(outcome.error().describe(), GetParam().description);
}

INSTANTIATE_TEST_SUITE_P(Exceptions, TaskPanics,
                         ::testing::Values(PanicCase{"StdException",
                                                     []() -> int {
                                                         // A std::exception contributes its what() text after
                                                         // "task panicked: "; any other thrown type gives
                                                         // "unknown exception".
                                                         throw std::runtime_error("disk on fire");
                                                     },
                                                     "task panicked: disk on fire"},
                                           PanicCase{"OtherType", []() -> int { throw 42; },
                                                     "task panicked: unknown exception"}),
                         [](const auto& info) { return info.param.name; });

TEST(JoinHandle, CancelledDescribesItself) {
    EXPECT_EQ(k_cancelled.describe(), "task was cancelled");
}

TEST(JoinHandle, AbortBeforeStartMeansTheTaskNeverRunsAndReleasesWhatItHolds) {
    Runtime runtime(1);
    Gate started;
    Gate release;
    // busy holds the only worker, so victim and later stay queued until release opens.
    auto busy = spawn([&] {
        started.open();
        release.wait();
    });
    started.wait();
    std::atomic<bool> ran = false;
    // watch shows whether the closure owning held has been destroyed; after the move below, the
    // closure holds the only strong reference.
    auto held = std::make_shared<int>(0);
    const std::weak_ptr<int> watch = held;
    auto victim = spawn([&ran, held = std::move(held)] { ran = *held == 0; });
    auto later = spawn([] { return 1; });
    EXPECT_FALSE(watch.expired());
    victim.abort();
    // Aborting a queued task finishes it at once, before the worker ever reaches it.
    EXPECT_TRUE(victim.is_finished());
    // Released at the abort, while the handle still exists.
    EXPECT_TRUE(watch.expired());
    release.open();
    // later was queued behind victim, so its result shows the worker skipped the aborted task.
    EXPECT_EQ(later.join(), 1); // the queue has moved past the aborted task
    EXPECT_EQ(victim.join(), std::unexpected(k_cancelled));
    EXPECT_FALSE(ran);
    EXPECT_TRUE(busy.join().has_value());
}

TEST(JoinHandle, ARunningTaskSeesTheCancellation) {
    Runtime runtime(1);
    Gate started;
    std::atomic<bool> saw_cancel = false;
    auto handle = spawn([&] {
        started.open();
        // Cancellation is cooperative: abort sets a flag that the running task polls, and the task
        // still returns 5, but join reports Cancelled anyway.
        while (!this_task_cancelled()) {
            std::this_thread::yield();
        }
        saw_cancel = true;
        return 5;
    });
    started.wait();
    // Called from the test thread rather than from a task, the query answers false.
    EXPECT_FALSE(this_task_cancelled()); // not a task
    handle.abort();
    EXPECT_EQ(handle.join(), std::unexpected(k_cancelled));
    EXPECT_TRUE(saw_cancel);
}

TEST(JoinHandle, AbortCancelsTheFutureTheTaskAwaits) {
    Runtime runtime(1);
    Promise<int> promise;
    std::atomic<bool> hook_called = false;
    auto future = promise.get_future();
    // The hook completes the future, which lets the task's blocked get return so the sole worker
    // is freed.
    promise.set_cancel_hook([&] {
        hook_called = true;
        promise.set_value(-1);
    });
    Gate started;
    auto handle = spawn([&, future = std::move(future)]() mutable {
        started.open();
        return future.get();
    });
    started.wait();
    handle.abort();
    // get returned -1, but the aborted task's outcome is still Cancelled.
    EXPECT_EQ(handle.join(), std::unexpected(k_cancelled));
    EXPECT_TRUE(hook_called);
}

TEST(JoinHandle, DetachedTaskStillRuns) {
    Runtime runtime(1);
    Promise<int> done;
    auto result = done.get_future();
    // The handle is detached at once, and result.get waits for the task to set the value.
    spawn([&] { done.set_value(3); }).detach();
    EXPECT_EQ(result.get(), 3);
}

} // namespace
} // namespace velmora::runtime
