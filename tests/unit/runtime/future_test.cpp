/*
 * Exercises Promise and Future, where a promise hands out a future that completes once, with
 * set_value or with an error when the promise is destroyed first. on_ready callbacks run when the
 * value arrives, or at once if it already has, and cancel runs the promise's cancel hook at most
 * once and never after a value. spawn_after turns a future into a task that runs its continuation
 * once the value is ready, without holding a worker while it waits, and aborting that task cancels
 * the future.
 */
#include "runtime/future.hpp"
#include "runtime_test_support.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>

namespace velmora::runtime {
namespace {

TEST(Future, GetWaitsForAValueSetOnAnotherThread) {
    Promise<std::string> promise;
    auto future = promise.get_future();
    EXPECT_FALSE(future.is_ready());
    // The thread captures the promise by reference, so it is joined before the promise leaves
    // scope.
    std::thread producer([&] { promise.set_value("body"); });
    EXPECT_EQ(future.get(), "body");
    producer.join();
}

TEST(Future, OnReadyRunsAtOnceOrWhenTheValueArrives) {
    Promise<int> promise;
    auto future = promise.get_future();
    int calls = 0;
    future.on_ready([&] { ++calls; });
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(promise.set_value(1));
    // Only the first set_value counts; the second returns false and does not rerun the callback,
    // so calls stays at 1.
    EXPECT_FALSE(promise.set_value(2));
    EXPECT_EQ(calls, 1);
    // Registering on a ready future runs the callback right away on this thread, so calls is 2
    // before the next check.
    future.on_ready([&] { ++calls; });
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(future.is_ready());
    EXPECT_EQ(future.get(), 1);
}

TEST(Future, ABrokenPromiseMakesGetThrow) {
    Future<int> future;
    {
        Promise<int> promise;
        // The promise dies without a value, leaving the future ready with an error that get raises
        // as std::runtime_error.
        future = promise.get_future();
    }
    EXPECT_TRUE(future.is_ready());
    EXPECT_THROW(future.get(), std::runtime_error);
}

TEST(Future, CancelCallsTheHookOnceAndNotAfterTheValue) {
    Promise<int> promise;
    auto future = promise.get_future();
    int hook_calls = 0;
    promise.set_cancel_hook([&] { ++hook_calls; });
    future.cancel();
    // The second cancel must not reach the hook again.
    future.cancel();
    EXPECT_EQ(hook_calls, 1);

    Promise<int> done;
    auto done_future = done.get_future();
    int late_calls = 0;
    done.set_cancel_hook([&] { ++late_calls; });
    done.set_value(4);
    // Cancelling after the value is set leaves the hook untouched.
    done_future.cancel();
    EXPECT_EQ(late_calls, 0);
}

TEST(SpawnAfter, TheWaitingContinuationOccupiesNoWorker) {
    Runtime runtime(1);
    Promise<int> promise;
    auto continuation = spawn_after(promise.get_future(), [](int value) { return value * 2; });
    // With the only worker free, other tasks run while the continuation waits.
    EXPECT_EQ(spawn([] { return 1; }).join(), 1);
    EXPECT_FALSE(continuation.is_finished());
    promise.set_value(21);
    EXPECT_EQ(continuation.join(), 42);
}

TEST(SpawnAfter, AbortBeforeTheValueCancelsTheFutureAndSkipsTheContinuation) {
    Runtime runtime(1);
    Promise<int> promise;
    std::atomic<bool> hook_called = false;
    std::atomic<bool> ran = false;
    promise.set_cancel_hook([&] { hook_called = true; });
    auto continuation = spawn_after(promise.get_future(), [&](int) {
        ran = true;
        return 0;
    });
    continuation.abort();
    EXPECT_TRUE(hook_called);
    promise.set_value(1);
    // The value arrives after the abort, yet the outcome stays Cancelled.
    EXPECT_EQ(continuation.join(), std::unexpected(TaskError{TaskError::Kind::Cancelled, {}}));
    // Running one more task on the sole worker gives a skipped continuation its chance to run, so
    // the ran check below means something.
    EXPECT_EQ(spawn([] { return 0; }).join(), 0);
    EXPECT_FALSE(ran);
}

TEST(SpawnAfter, ADetachedContinuationStillRuns) {
    Runtime runtime(1);
    Promise<int> promise;
    Promise<int> observed;
    auto result = observed.get_future();
    // The handle is dropped at once; the continuation still runs when the value is set, and
    // result.get blocks until it has.
    spawn_after(promise.get_future(), [&](int value) { observed.set_value(value); }).detach();
    promise.set_value(8);
    EXPECT_EQ(result.get(), 8);
}

} // namespace
} // namespace velmora::runtime
