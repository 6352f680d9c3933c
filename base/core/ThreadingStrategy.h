#pragma once
// ThreadingStrategy: the policy object that every thread group and thread pool
// owns. It carries the number of threads of its owner and the owner's name,
// and holds a StrategyImpl through which a policy could be consulted and told
// about events.
//
//   ThreadGroupStrategy strategy(std::make_unique<DefaultStrategyImpl>(), 4, String("Audio"));
//   strategy.requestStop();              // the group's threads see it between iterations
//
// What the two queries and the two notifications of StrategyImpl (and the two
// operations that ThreadPoolStrategy adds) mean is left open: nothing in the
// system calls them. Only the defaults are fixed: DefaultStrategyImpl answers
// true to both queries and does nothing when notified, and
// DefaultThreadPoolStrategy does nothing in its two operations. The names are
// placeholders for a policy that has not been needed yet.
//
// ThreadGroupStrategy adds the group's stop flag, which the group's threads
// read after every iteration.
//
// Ownership: a strategy owns its StrategyImpl and deletes it with itself; a
// thread group embeds its ThreadGroupStrategy, a thread pool owns a
// DefaultThreadPoolStrategy; both are destroyed with their owner.
//
// Threads: the count, the name and the implementation never change after
// construction and may be read from any thread. The stop flag is atomic: any
// thread may set it or read it.
#include "base/core/String.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace base::core {

class ThreadingStrategy {
public:
    // The policy behind a strategy. Declared in the order of its operations:
    // two queries, two notifications, then the destructor.
    class StrategyImpl {
    public:
        StrategyImpl() = default;
        StrategyImpl(const StrategyImpl&) = delete;
        StrategyImpl& operator=(const StrategyImpl&) = delete;

        virtual bool mayStartThread() = 0;
        virtual bool mayRunConcurrently() = 0;
        virtual void threadStarted() = 0;
        virtual void threadEnded() = 0;

        virtual ~StrategyImpl() = default;
    };

    // impl must not be null (std::invalid_argument otherwise).
    ThreadingStrategy(std::unique_ptr<StrategyImpl> impl, int32_t threadCount, const String& name);
    virtual ~ThreadingStrategy();

    ThreadingStrategy(const ThreadingStrategy&) = delete;
    ThreadingStrategy& operator=(const ThreadingStrategy&) = delete;

    StrategyImpl& getImpl() const { return *mImpl; }
    int32_t getThreadCount() const { return mThreadCount; }
    const String& getName() const { return mName; }

private:
    const std::unique_ptr<StrategyImpl> mImpl;
    const int32_t mThreadCount;
    const String mName;
};

// Answers true to both queries and ignores both notifications.
class DefaultStrategyImpl final : public ThreadingStrategy::StrategyImpl {
public:
    bool mayStartThread() override { return true; }
    bool mayRunConcurrently() override { return true; }
    void threadStarted() override {}
    void threadEnded() override {}
};

// The strategy of a thread group, holding the group's stop flag (clear at
// construction, never cleared again by the group).
class ThreadGroupStrategy : public ThreadingStrategy {
public:
    ThreadGroupStrategy(std::unique_ptr<StrategyImpl> impl, int32_t threadCount, const String& name)
        : ThreadingStrategy(std::move(impl), threadCount, name) {}

    // Sets the stop flag; answers whether it was already set.
    bool requestStop() { return mStopFlag.exchange(true); }
    bool isStopRequested() const { return mStopFlag.load(); }

private:
    std::atomic<bool> mStopFlag{false};
};

// The strategy of a thread pool: two more operations whose meaning, like that
// of StrategyImpl's, is left open.
class ThreadPoolStrategy : public ThreadingStrategy {
public:
    using ThreadingStrategy::ThreadingStrategy;

    virtual void poolStarted() = 0;
    virtual void poolStopping() = 0;
};

// The strategy every thread pool owns: both operations do nothing.
class DefaultThreadPoolStrategy final : public ThreadPoolStrategy {
public:
    using ThreadPoolStrategy::ThreadPoolStrategy;

    void poolStarted() override {}
    void poolStopping() override {}
};

}  // namespace base::core
