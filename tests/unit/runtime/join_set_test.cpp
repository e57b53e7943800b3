/*
 * Exercises JoinSet, which owns handles added with spawn or add, and whose join_next hands out
 * each outcome in completion order and gives nullopt once the set is empty. Destroying the set
 * cancels what it still holds: queued tasks never run, running tasks see this_task_cancelled, and
 * spawn_after futures get their cancel hook. The last test spawns nested waits on a single worker
 * through HangSafeRuntime and join_within_limit, so a deadlock fails the assertion instead of
 * hanging the suite.
 */
#include "runtime/future.hpp"
#include "runtime/task.hpp"
#include "runtime_test_support.hpp"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <future>
#include <stdexcept>
#include <vector>

namespace velmora::runtime {
namespace {

using test::Gate;
using test::HangSafeRuntime;
using test::join_within_limit;

TEST(JoinSet, YieldsOutcomesInCompletionOrder) {
    Runtime runtime(3);
    // Gates block their workers outright, so every task keeps a worker of its own.
    std::array<Gate, 3> gates;
    JoinSet<int> set;
    for (int index = 0; index < 3; ++index) {
        set.spawn([&gates, index] {
            gates[static_cast<std::size_t>(index)].wait();
            return index * 10;
        });
    }
    EXPECT_EQ(set.size(), 3u);
    // Opening one gate at a time and joining before opening the next fixes the completion order at
    // 20, 0, 10.
    for (const int index : {2, 0, 1}) {
        gates[static_cast<std::size_t>(index)].open();
        EXPECT_EQ(set.join_next(), std::optional(std::expected<int, TaskError>(index * 10)));
    }
    EXPECT_TRUE(set.empty());
    // On an empty set join_next returns nullopt at once.
    EXPECT_FALSE(set.join_next().has_value());
}

TEST(JoinSet, ContinuationsFinishingTogetherComeOutInTheirOrder) {
    Runtime runtime(1);
    std::array<Promise<int>, 4> gates;
    JoinSet<int> set;
    for (auto& gate : gates) {
        set.add(spawn_after(gate.get_future(), [](int value) { return value; }));
    }
    // Values arrive in the order 3, 1, 0, 2, and the single worker runs the ready continuations in
    // that same order.
    for (const int index : {3, 1, 0, 2}) {
        gates[static_cast<std::size_t>(index)].set_value(index);
    }
    std::vector<int> order;
    while (auto next = set.join_next()) {
        ASSERT_TRUE(next->has_value());
        // next is an optional holding an expected, so two dereferences reach the int.
        order.push_back(**next);
    }
    EXPECT_EQ(order, (std::vector<int>{3, 1, 0, 2}));
}

TEST(JoinSet, ATaskThatThrowsIsReportedAsPanicked) {
    Runtime runtime(2);
    JoinSet<int> set;
    set.spawn([]() -> int { throw std::runtime_error("no such library"); });
    auto outcome = set.join_next();
    ASSERT_TRUE(outcome.has_value());
    ASSERT_FALSE(outcome->has_value());
    EXPECT_EQ(outcome->error().describe(), "task panicked: no such library");
}

TEST(JoinSet, DroppingTheSetCancelsWhatIsLeft) {
    Runtime runtime(2);
    Gate busy_started;
    Gate release_busy;
    auto busy = spawn([&] {
        busy_started.open();
        release_busy.wait();
    });
    // From here on busy holds one of the two workers.
    busy_started.wait();

    std::atomic<bool> queued_ran = false;
    std::promise<bool> running_saw_cancel;
    Gate running_started;
    Promise<int> transfer;
    std::atomic<bool> transfer_cancelled = false;
    transfer.set_cancel_hook([&] { transfer_cancelled = true; });
    {
        JoinSet<int> set;
        set.spawn([&] {
            running_started.open();
            while (!this_task_cancelled()) {
                std::this_thread::yield();
            }
            running_saw_cancel.set_value(true);
            return 1;
        });
        // The first set task now holds the other worker, so the next spawn stays queued.
        running_started.wait(); // holds the second worker now
        set.spawn([&] {
            queued_ran = true;
            return 2;
        });
        // The continuation waits without a worker, so the set's destruction must reach it through
        // the future's cancel hook.
        set.add(spawn_after(transfer.get_future(), [](int value) { return value; }));
    }
    // The closing brace destroyed the set, and the hook had already run by the time destruction
    // returned.
    EXPECT_TRUE(transfer_cancelled);
    auto saw = running_saw_cancel.get_future();
    // The running task must notice the cancel within the hang limit, and wait_for keeps a miss
    // from hanging the test.
    ASSERT_EQ(saw.wait_for(test::k_hang_limit), std::future_status::ready);
    EXPECT_TRUE(saw.get());
    release_busy.open();
    EXPECT_TRUE(busy.join().has_value());
    // A fresh task finishing shows the worker moved past the dropped queued task without running
    // it.
    EXPECT_EQ(spawn([] { return 0; }).join(), 0); // the queue has moved past the dropped task
    EXPECT_FALSE(queued_ran);
}

TEST(JoinSet, OneWorkerRunsTheTasksItsTaskJoins) {
    // Wrapping the run with join_within_limit turns a deadlock on the only worker into a failed
    // assertion.
    HangSafeRuntime runtime(1);
    auto outer = spawn([] {
        JoinSet<int> set;
        for (int i = 1; i <= 50; ++i) {
            set.spawn([i] {
                // A nested wait on work that is still queued behind this task.
                Promise<int> inner;
                auto value = inner.get_future();
                // The inner task queues behind this task and its siblings, so the test passes only
                // if a blocking get on a worker lets queued tasks run meanwhile.
                spawn([i, inner = std::move(inner)]() mutable { inner.set_value(i); }).detach();
                return value.get();
            });
        }
        int sum = 0;
        while (auto next = set.join_next()) {
            sum += next->value();
        }
        return sum;
    });
    auto outcome = join_within_limit(std::move(outer), runtime);
    ASSERT_TRUE(outcome.has_value()) << "the single worker hung";
    // The sum of 1 through 50 is 50 × 51 / 2 = 1275.
    EXPECT_EQ(*outcome, 50 * 51 / 2);
}

} // namespace
} // namespace velmora::runtime
