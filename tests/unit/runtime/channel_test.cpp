/*
 * Exercises the channel made by unbounded_channel, which returns a copyable sender and a receiver
 * that share one queue. try_recv never blocks and gives nullopt on an empty queue, while recv
 * sleeps until a message arrives and gives nullopt only once every sender copy is gone and the
 * queue is drained. The tests check FIFO order, that clones feed the same queue, that queued
 * messages outlive their senders, that send returns false after the receiver is dropped, and that
 * each runtime task's own order survives when tasks send concurrently.
 */
#include "runtime/channel.hpp"
#include "runtime/task.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace velmora::runtime {
namespace {

TEST(Channel, DeliversInOrderWithoutWaiting) {
    auto [sender, receiver] = unbounded_channel<std::string>();
    EXPECT_EQ(receiver.try_recv(), std::nullopt);
    EXPECT_TRUE(sender.send("a"));
    EXPECT_TRUE(sender.send("b"));
    EXPECT_EQ(receiver.try_recv(), "a");
    EXPECT_EQ(receiver.try_recv(), "b");
    EXPECT_EQ(receiver.try_recv(), std::nullopt);
}

TEST(Channel, ClonesReachTheSameQueueAndLeftoversSurviveTheSenders) {
    auto [sender, receiver] = unbounded_channel<int>();
    {
        const Sender<int> clone = sender;
        EXPECT_TRUE(clone.send(1));
        EXPECT_TRUE(sender.send(2));
        // Moving into a scope-local empties the binding, so at the closing brace both this and the
        // clone are destroyed and no sender is left.
        [[maybe_unused]] auto gone = std::move(sender);
    }
    EXPECT_EQ(receiver.try_recv(), 1);
    EXPECT_EQ(receiver.try_recv(), 2);
    // Every sender is gone: still just "no message".
    EXPECT_EQ(receiver.try_recv(), std::nullopt);
}

TEST(Channel, RecvSleepsUntilAMessageAndEndsOnceEverySenderIsGone) {
    auto [sender, receiver] = unbounded_channel<int>();
    // The thread owns the only sender; mutable is needed because the body moves out of its
    // captured copy.
    std::thread producer([sender = std::move(sender)]() mutable {
        for (int i = 0; i < 100; ++i) {
            sender.send(i);
        }
        const Sender<int> clone = sender;
        { [[maybe_unused]] auto gone = std::move(sender); }
        clone.send(100); // a clone keeps the channel open
    });
    std::vector<int> received;
    // The loop ends only when recv returns nullopt, which here happens after the clone is
    // destroyed at the end of the producer's lambda.
    while (auto message = receiver.recv()) {
        received.push_back(*message);
    }
    producer.join();
    ASSERT_EQ(received.size(), 101U);
    for (int i = 0; i <= 100; ++i) {
        EXPECT_EQ(received[static_cast<std::size_t>(i)], i);
    }
    // A closed, drained channel keeps answering nullopt instead of blocking.
    EXPECT_EQ(receiver.recv(), std::nullopt);
}

TEST(Channel, SendFailsOnceTheReceiverIsGone) {
    auto [sender, receiver] = unbounded_channel<int>();
    { [[maybe_unused]] auto gone = std::move(receiver); }
    EXPECT_FALSE(sender.send(1));
}

TEST(Channel, ManyTasksSendThroughClones) {
    Runtime runtime(4);
    auto [sender, receiver] = unbounded_channel<std::pair<int, int>>();
    constexpr int k_tasks = 4;
    constexpr int k_messages = 1000;
    JoinSet<void> set;
    for (int task = 0; task < k_tasks; ++task) {
        // Each task captures its own copy, and the original stays alive in this scope, so the
        // try_recv loop below stops on an empty queue rather than on closure.
        set.spawn([task, clone = sender] {
            for (int i = 0; i < k_messages; ++i) {
                clone.send({task, i});
            }
        });
    }
    // Draining the set first means all 4 × 1000 messages are queued before any are read.
    while (auto next = set.join_next()) {
        ASSERT_TRUE(next->has_value());
    }
    std::vector<int> next_expected(k_tasks, 0);
    int received = 0;
    while (auto message = receiver.try_recv()) {
        // Tasks interleave freely, but each task's indices must arrive as 0, 1, 2, …;
        // next_expected holds the next index per task and is bumped after each comparison.
        EXPECT_EQ(message->second, next_expected[static_cast<std::size_t>(message->first)]++);
        ++received;
    }
    EXPECT_EQ(received, k_tasks * k_messages);
}

} // namespace
} // namespace velmora::runtime
