/*
 * Tests the threading strategies: the default implementation's answers, ownership of the
 * StrategyImpl passed in as a unique_ptr, the stop flag, and the thread counts and names that
 * ThreadGroup and ThreadPool give their strategies. WatchedImpl answers false to both queries and
 * sets a caller's bool from its destructor, so a test can see when the owning strategy destroys
 * it.
 */
#include "base/core/ThreadingStrategy.h"

#include "base/core/ThreadGroup.h"
#include "base/core/ThreadPool.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

using namespace base::core;

namespace {

// Tells its creator when the strategy that owns it deletes it.
class WatchedImpl : public ThreadingStrategy::StrategyImpl {
public:
    explicit WatchedImpl(bool& deleted) : mDeleted(deleted) {}
    ~WatchedImpl() override { mDeleted = true; }

    bool mayStartThread() override { return false; }
    bool mayRunConcurrently() override { return false; }
    void threadStarted() override {}
    void threadEnded() override {}

private:
    // This refers to the caller's flag, which must outlive the impl.
    bool& mDeleted;
};

}  // namespace

TEST(ThreadingStrategyTest, DefaultsAnswerTrueAndIgnoreNotifications) {
    // The count of 3 and the name "pool" are only stored; the checks below read them back
    // unchanged.
    DefaultThreadPoolStrategy strategy(std::make_unique<DefaultStrategyImpl>(), 3, String("pool"));
    ThreadingStrategy::StrategyImpl& impl = strategy.getImpl();
    impl.threadStarted();
    impl.threadEnded();
    strategy.poolStarted();
    strategy.poolStopping();
    // Notifications change nothing the queries answer.
    EXPECT_TRUE(impl.mayStartThread());
    EXPECT_TRUE(impl.mayRunConcurrently());
    EXPECT_EQ(3, strategy.getThreadCount());
    EXPECT_EQ(String("pool"), strategy.getName());
}

TEST(ThreadingStrategyTest, OwnsItsImplementationAndRefusesNone) {
    bool deleted = false;
    {
        ThreadGroupStrategy strategy(std::make_unique<WatchedImpl>(deleted), 1, String("g"));
        EXPECT_FALSE(strategy.getImpl().mayStartThread());
        EXPECT_FALSE(deleted);
    }
    EXPECT_TRUE(deleted);
    // A null implementation is rejected at construction with std::invalid_argument.
    EXPECT_THROW(ThreadGroupStrategy(nullptr, 1, String("g")), std::invalid_argument);
}

TEST(ThreadingStrategyTest, StopFlagStartsClearAndStaysSet) {
    ThreadGroupStrategy strategy(std::make_unique<DefaultStrategyImpl>(), 2, String("g"));
    EXPECT_FALSE(strategy.isStopRequested());
    // requestStop() returns the value the flag had before: false on the first call and true after
    // it.
    EXPECT_FALSE(strategy.requestStop());
    EXPECT_TRUE(strategy.requestStop());  // a second request finds it set
    EXPECT_TRUE(strategy.isStopRequested());
}

TEST(ThreadingStrategyTest, GroupKeepsItsStopFlagInItsStrategy) {
    ThreadGroup group(4, ThreadPriority::Normal, String("Audio"));
    const ThreadGroupStrategy& strategy = group.getStrategy();
    EXPECT_EQ(4, strategy.getThreadCount());
    EXPECT_EQ(String("Audio"), strategy.getName());
    EXPECT_TRUE(strategy.getImpl().mayStartThread());
    EXPECT_FALSE(strategy.isStopRequested());
    // Stopping the group sets the flag inside its strategy, which the reference above still sees.
    group.stop();
    EXPECT_TRUE(strategy.isStopRequested());
    EXPECT_TRUE(group.isStopped());
}

TEST(ThreadingStrategyTest, PoolStrategyCountsTheThreadsThePoolRuns) {
    struct Case {
        int32_t requested;
        int32_t expected;
    };
    // A requested count of zero or below becomes 1; positive counts are kept as given.
    const Case cases[] = {{0, 1}, {-2, 1}, {3, 3}};
    for (const Case& c : cases) {
        ThreadPool pool(String("P"), c.requested, ThreadPriority::Normal);
        EXPECT_EQ(c.expected, pool.getStrategy().getThreadCount()) << c.requested;
        // The pool and its strategy report the same count.
        EXPECT_EQ(pool.getThreadCount(), pool.getStrategy().getThreadCount());
        EXPECT_EQ(String("P"), pool.getStrategy().getName());
    }
}
