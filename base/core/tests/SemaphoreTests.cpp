#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "base/core/Exception.h"
#include "base/core/Semaphore.h"
#include "support/StdoutCapture.h"

using namespace base::core;

namespace {

TEST(SemaphoreTest, InitialCountIsAvailable) {
    Semaphore semaphore(2);
    EXPECT_TRUE(semaphore.acquire(0u));
    EXPECT_TRUE(semaphore.acquire(0u));
    EXPECT_FALSE(semaphore.acquire(0u));
    EXPECT_FALSE(semaphore.acquire(5u));
}

TEST(SemaphoreTest, ZeroOrNegativeReleaseDoesNothing) {
    Semaphore semaphore(0);
    semaphore.release(0);
    semaphore.release(-3);
    EXPECT_FALSE(semaphore.acquire(0u));
}

TEST(SemaphoreTest, ReleaseOfNLetsNWaitersThrough) {
    Semaphore semaphore(0);
    std::atomic<int> through{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back([&] {
            semaphore.acquire();
            through.fetch_add(1);
        });
    semaphore.release(2);
    semaphore.release(1);
    for (auto& waiter : waiters)
        waiter.join();
    EXPECT_EQ(through.load(), 3);
    EXPECT_FALSE(semaphore.acquire(0u));
}

TEST(SemaphoreTest, RefusedInitialCountThrows) {
    try {
        Semaphore semaphore(-1);
        FAIL() << "no exception";
    } catch (const IOException& exception) {
        EXPECT_EQ(exception.getMessage().toUtf8(), "Could not initialize semaphore");
    }
}

// A release beyond the maximum count with a high previous count is logged once per process,
// not fatal. Checked in a fresh process, where nothing has used up the one line yet.
void overflowTwiceAndCountLines() {
    Semaphore semaphore(Semaphore::MAX_COUNT);
    zelvor_test::StdoutCapture capture;
    semaphore.release(1);
    semaphore.release(1);
    const std::string text = capture.text();
    const std::string line =
        " error] failed to release semaphore with previous count: 2147483647, system error: ";
    size_t count = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
        ++count;
    std::fprintf(stderr, "lines=%zu\n", count);
    std::_Exit(0);
}

TEST(SemaphoreDeathTest, OverflowAtAHighCountIsLoggedOnce) {
    EXPECT_EXIT(overflowTwiceAndCountLines(), testing::ExitedWithCode(0), "lines=1\n");
}

}  // namespace
