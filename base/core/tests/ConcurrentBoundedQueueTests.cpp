#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "base/core/ConcurrentBoundedQueue.h"
#include "support/StdoutCapture.h"

using namespace base::core;

namespace {

void* token(uintptr_t value) { return reinterpret_cast<void*>(value); }

TEST(ConcurrentBoundedQueueTest, CapacityIsAPowerOfTwoOfAtLeast1024) {
    const struct {
        uint32_t requested;
        uint32_t capacity;
    } cases[] = {{0, 1024}, {1, 1024}, {1024, 1024}, {1025, 2048}, {4096, 4096}, {5000, 8192}};
    for (const auto& c : cases)
        EXPECT_EQ(ConcurrentBoundedQueue(c.requested, String("q")).capacity(), c.capacity) << c.requested;
}

TEST(ConcurrentBoundedQueueTest, FirstInFirstOutAcrossManyLaps) {
    ConcurrentBoundedQueue queue(0, String("q"));
    EXPECT_EQ(queue.pop(), nullptr);
    uintptr_t next = 1;
    uintptr_t expected = 1;
    // Keeps the ring partly filled while it goes round many times.
    for (int round = 0; round < 50; ++round) {
        for (int i = 0; i < 700; ++i)
            queue.push(token(next++));
        EXPECT_EQ(queue.size(), 700u);
        for (int i = 0; i < 700; ++i)
            ASSERT_EQ(queue.pop(), token(expected++));
        EXPECT_EQ(queue.pop(), nullptr);
    }
}

TEST(ConcurrentBoundedQueueTest, FullQueueLogsOnceAndWaitsForRoom) {
    ConcurrentBoundedQueue queue(1024, String("Test pool"));
    for (uintptr_t i = 1; i <= 1024; ++i)
        queue.push(token(i));
    EXPECT_EQ(queue.size(), 1024u);
    zelvor_test::StdoutCapture capture;
    std::atomic<bool> pushed{false};
    std::thread producer([&] {
        queue.push(token(5000));
        pushed = true;
    });
    while (!queue.overflowReported())
        std::this_thread::yield();
    EXPECT_FALSE(pushed.load());
    EXPECT_EQ(queue.pop(), token(1));
    producer.join();
    EXPECT_TRUE(pushed.load());
    // A second overflow of the same queue stays silent.
    std::thread second([&] { queue.push(token(6000)); });
    EXPECT_EQ(queue.pop(), token(2));
    second.join();
    const std::string text = capture.text();
    const std::string line = " error] Queue Test pool overflow (capacity = 1024)\n";
    const size_t first = text.find(line);
    ASSERT_NE(first, std::string::npos) << text;
    EXPECT_EQ(text.find(line, first + 1), std::string::npos) << text;
    for (uintptr_t i = 3; i <= 1024; ++i)
        ASSERT_EQ(queue.pop(), token(i));
    EXPECT_EQ(queue.pop(), token(5000));
    EXPECT_EQ(queue.pop(), token(6000));
    EXPECT_EQ(queue.pop(), nullptr);
}

// tryPush is push without the wait: a full ring answers false, logs nothing and keeps its
// entries; once there is room the entry goes in behind the others.
TEST(ConcurrentBoundedQueueTest, TryPushAnswersFalseWhileFullAndKeepsTheOrder) {
    ConcurrentBoundedQueue queue(1024, String("Try pool"));
    for (int lap = 0; lap < 3; ++lap) {
        for (uintptr_t i = 1; i <= 1024; ++i)
            ASSERT_TRUE(queue.tryPush(token(i)));
        EXPECT_FALSE(queue.tryPush(token(2000)));
        EXPECT_EQ(queue.size(), 1024u);
        EXPECT_EQ(queue.pop(), token(1));
        EXPECT_TRUE(queue.tryPush(token(3000)));
        for (uintptr_t i = 2; i <= 1024; ++i)
            ASSERT_EQ(queue.pop(), token(i));
        EXPECT_EQ(queue.pop(), token(3000));
        EXPECT_EQ(queue.pop(), nullptr);
    }
    EXPECT_FALSE(queue.overflowReported());
}

// Four producers and four consumers pass tokens through a small ring that goes round many
// times; every token must arrive exactly once.
class ConcurrentBoundedQueueConcurrencyTest : public testing::Test {
protected:
    static constexpr int PRODUCERS = 4;
    static constexpr int CONSUMERS = 4;
    static constexpr uintptr_t PER_PRODUCER = 20000;

    static void passTokens() {
        ConcurrentBoundedQueue queue(0, String("stress"));
        std::vector<std::atomic<uint8_t>> seen(PRODUCERS * PER_PRODUCER + 1);
        std::atomic<uintptr_t> received{0};
        std::vector<std::thread> threads;
        for (int p = 0; p < PRODUCERS; ++p)
            threads.emplace_back([&, p] {
                for (uintptr_t i = 0; i < PER_PRODUCER; ++i)
                    queue.push(token(1 + p * PER_PRODUCER + i));
            });
        for (int c = 0; c < CONSUMERS; ++c)
            threads.emplace_back([&] {
                while (received.load() < PRODUCERS * PER_PRODUCER) {
                    void* value = queue.pop();
                    if (value == nullptr) {
                        std::this_thread::yield();
                        continue;
                    }
                    seen[reinterpret_cast<uintptr_t>(value)].fetch_add(1);
                    received.fetch_add(1);
                }
            });
        for (auto& thread : threads)
            thread.join();
        EXPECT_EQ(queue.pop(), nullptr);
        size_t wrong = 0;
        for (size_t i = 1; i < seen.size(); ++i)
            if (seen[i].load() != 1)
                ++wrong;
        EXPECT_EQ(wrong, 0u);
    }
};

TEST_F(ConcurrentBoundedQueueConcurrencyTest, EveryTokenArrivesExactlyOnce) { passTokens(); }

// On one core the threads are preempted at arbitrary points, also between claiming a slot and
// filling it.
TEST_F(ConcurrentBoundedQueueConcurrencyTest, EveryTokenArrivesExactlyOnceOnOneCore) {
    cpu_set_t saved;
    ASSERT_EQ(sched_getaffinity(0, sizeof(saved), &saved), 0);
    int firstCpu = 0;
    while (firstCpu < CPU_SETSIZE && !CPU_ISSET(firstCpu, &saved))
        ++firstCpu;
    cpu_set_t single;
    CPU_ZERO(&single);
    CPU_SET(firstCpu, &single);
    ASSERT_EQ(sched_setaffinity(0, sizeof(single), &single), 0);
    passTokens();
    sched_setaffinity(0, sizeof(saved), &saved);
}

// A full ring whose entries circulate (every thread takes one and puts it back, as the pools
// do with blocks) never overflows: a slot a consumer is still handing back is no overflow.
TEST_F(ConcurrentBoundedQueueConcurrencyTest, CirculatingEntriesOfAFullRingDoNotOverflow) {
    ConcurrentBoundedQueue queue(1024, String("circulating"));
    for (uintptr_t i = 1; i <= 1024; ++i)
        queue.push(token(i));
    zelvor_test::StdoutCapture capture;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int round = 0; round < 20000; ++round) {
                if (void* value = queue.pop())
                    queue.push(value);
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(capture.text(), "");
    EXPECT_FALSE(queue.overflowReported());
    std::vector<int> seen(1025, 0);
    while (void* value = queue.pop())
        ++seen[reinterpret_cast<uintptr_t>(value)];
    for (uintptr_t i = 1; i <= 1024; ++i)
        ASSERT_EQ(seen[i], 1) << i;
}

}  // namespace
