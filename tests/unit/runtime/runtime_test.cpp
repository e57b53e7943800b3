/*
 * Exercises the Runtime lifecycle and default_worker_count, which reads VELMORA_WORKER_THREADS and
 * otherwise falls back to the processor count. Runtime::current points at the live runtime and is
 * nullptr before and after it, and spawn with no runtime throws std::logic_error. Destroying a
 * runtime cancels tasks still queued and blocks until the running one returns, so the shutdown
 * test destroys it from a separate thread.
 */
#include "runtime/runtime.hpp"

#include "runtime/task.hpp"
#include "runtime_test_support.hpp"
#include "support/scoped_env.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

namespace velmora::runtime {
namespace {

using test::Gate;
using testing::ScopedEnv;

std::size_t processors() {
    const unsigned count = std::thread::hardware_concurrency();
    // hardware_concurrency may report 0 when the count is unknown, so the expected fallback is
    // never below 1.
    return count == 0 ? 1 : count;
}

struct WorkerCountCase {
    std::optional<std::string> value;
    std::optional<std::size_t> expected; // nullopt: the processor count
};

class DefaultWorkerCount : public ::testing::TestWithParam<WorkerCountCase> {};

TEST_P(DefaultWorkerCount, ReadsThePositiveIntegerOrFallsBackToProcessors) {
    const ScopedEnv env("VELMORA_WORKER_THREADS", GetParam().value);
    EXPECT_EQ(default_worker_count(), GetParam().expected.value_or(processors()));
}

// Only plain positive decimals count; unset, empty, zero, negative, trailing letters, a leading
// space and words all fall back to processors().
INSTANTIATE_TEST_SUITE_P(
    Values, DefaultWorkerCount,
    ::testing::Values(WorkerCountCase{"1", 1}, WorkerCountCase{"3", 3}, WorkerCountCase{"64", 64},
                      WorkerCountCase{std::nullopt, std::nullopt},
                      WorkerCountCase{"", std::nullopt}, WorkerCountCase{"0", std::nullopt},
                      WorkerCountCase{"-2", std::nullopt}, WorkerCountCase{"4x", std::nullopt},
                      WorkerCountCase{" 4", std::nullopt}, WorkerCountCase{"many", std::nullopt}));

TEST(Runtime, IsCurrentWhileAliveWithItsWorkerCount) {
    EXPECT_EQ(Runtime::current(), nullptr);
    {
        Runtime runtime(3);
        EXPECT_EQ(Runtime::current(), &runtime);
        EXPECT_EQ(runtime.worker_count(), 3u);
    }
    EXPECT_EQ(Runtime::current(), nullptr);
}

TEST(Runtime, SpawnWithoutARuntimeThrows) {
    EXPECT_THROW(spawn([] { return 1; }), std::logic_error);
}

TEST(Runtime, ShutdownDropsQueuedTasksAndWaitsForTheRunningOne) {
    // Heap ownership lets another thread trigger destruction with reset.
    auto runtime = std::make_unique<Runtime>(1);
    Gate started;
    Gate release;
    bool running_finished = false;
    bool queued_ran = false;
    auto running = spawn([&] {
        started.open();
        release.wait();
        running_finished = true;
    });
    started.wait();
    auto queued = spawn([&] { queued_ran = true; });

    // reset blocks until the running task returns, so it runs off the test thread while the test
    // checks the queued task and then opens the gate.
    std::thread shutdown([&] { runtime.reset(); });
    // The queued task is dropped by the shutdown while the running one still holds the worker.
    EXPECT_EQ(queued.join(), std::unexpected(TaskError{TaskError::Kind::Cancelled, {}}));
    // Shutdown does not abort the running task; it is still held on the gate.
    EXPECT_FALSE(running.is_finished());
    release.open();
    shutdown.join();

    EXPECT_TRUE(running_finished);
    // The dropped task's body never ran, and the plain bools are read only after the thread joins.
    EXPECT_FALSE(queued_ran);
    EXPECT_TRUE(running.join().has_value());
}

} // namespace
} // namespace velmora::runtime
