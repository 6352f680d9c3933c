/*
 * Typed tests run the same bodies against Mutex and RecursiveMutex. They check that the owner may
 * take the lock again while other threads' tryLock fails, and that two threads incrementing a
 * counter under std::lock_guard lose no update. A last test reads isRecursive on one of each kind.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "base/core/Mutex.h"
#include "base/core/RecursiveMutex.h"

using namespace base::core;

namespace {

// Both lock kinds behave alike: re-entrant for the owner, exclusive for everybody else.
template <typename Lock>
class LockTest : public testing::Test {};
using LockKinds = testing::Types<Mutex, RecursiveMutex>;
TYPED_TEST_SUITE(LockTest, LockKinds);

TYPED_TEST(LockTest, OwnerMayLockAgainOthersMayNot) {
    TypeParam lock;
    lock.lock();
    EXPECT_TRUE(lock.tryLock());
    bool otherGotIt = true;
    std::thread([&] { otherGotIt = lock.tryLock(); }).join();
    EXPECT_FALSE(otherGotIt);
    lock.unlock();
    // The second unlock balances the re-entrant tryLock that succeeded; the fresh thread below can
    // take the lock only once both unlocks have run.
    lock.unlock();
    std::thread([&] {
        otherGotIt = lock.tryLock();
        if (otherGotIt)
            lock.unlock();
    }).join();
    EXPECT_TRUE(otherGotIt);
}

TYPED_TEST(LockTest, GuardsACounter) {
    TypeParam lock;
    int counter = 0;
    auto work = [&] {
        for (int i = 0; i < 10000; ++i) {
            std::lock_guard<TypeParam> guard(lock);
            ++counter;
        }
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    EXPECT_EQ(counter, 20000);
}

TEST(LockKindTest, IsRecursiveTellsTheKind) {
    Mutex plain;
    RecursiveMutex recursive;
    EXPECT_FALSE(plain.isRecursive());
    EXPECT_TRUE(recursive.isRecursive());
}

}  // namespace
