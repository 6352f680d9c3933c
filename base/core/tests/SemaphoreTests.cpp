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

// A release is checked as a whole before any unit is posted: at MAX_COUNT - 2 a release of 2
// fits exactly and a release of 3 is refused with the count it found, not with a count that
// its own first two units had already raised to the maximum. Checked in a fresh process
// (the line is logged once per process).
void releaseNearTheLimit() {
    Semaphore filled(Semaphore::MAX_COUNT - 2);
    Semaphore refused(Semaphore::MAX_COUNT - 2);
    zelvor_test::StdoutCapture capture;
    filled.release(2);
    refused.release(3);
    const std::string text = capture.text();
    const std::string prefix = " error] failed to release semaphore with previous count: ";
    size_t lines = 0;
    std::string counts;
    for (size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at + 1)) {
        ++lines;
        const size_t start = at + prefix.size();
        counts += text.substr(start, text.find(',', start) - start) + ";";
    }
    std::fprintf(stderr, "lines=%zu counts=%s\n", lines, counts.c_str());
    std::_Exit(0);
}

TEST(SemaphoreDeathTest, ARefusedReleaseChangesNothing) {
    EXPECT_EXIT(releaseNearTheLimit(), testing::ExitedWithCode(0), "lines=1 counts=2147483645;\n");
}

}  // namespace
