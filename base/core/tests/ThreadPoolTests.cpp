#include "base/core/ThreadPool.h"

#include "base/core/FloatingPointControl.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <latch>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace base::core;

namespace {

// Counts how often each index ran.
class IndexCounter {
public:
    explicit IndexCounter(int32_t size) : mCounts(static_cast<size_t>(size)) {}
    void visit(int32_t index) { mCounts[static_cast<size_t>(index)].fetch_add(1); }
    // True when every index ran exactly `times` times.
    bool eachRan(int times) const {
        for (const std::atomic<int>& count : mCounts)
            if (count.load() != times) return false;
        return true;
    }

private:
    std::vector<std::atomic<int>> mCounts;
};

using CountingFor = ThreadPool::ReusableParallelFor<IndexCounter, &IndexCounter::visit>;

// Every index blocks until all of them have started, so each must run on a
// thread of its own; records who ran it.
class Rendezvous {
public:
    Rendezvous(ThreadPool& pool, int32_t size)
        : mPool(pool), mLatch(size), mIndices(static_cast<size_t>(size)), mMxcsr(static_cast<size_t>(size)) {}
    void visit(int32_t index) {
        mLatch.arrive_and_wait();
        mIndices[static_cast<size_t>(index)] = mPool.getCurrentThreadIndex();
        mMxcsr[static_cast<size_t>(index)] = FloatingPointControl::read();
    }
    std::vector<int32_t> threadIndices() const { return {mIndices.begin(), mIndices.end()}; }
    std::vector<uint32_t> mxcsr() const { return {mMxcsr.begin(), mMxcsr.end()}; }

private:
    ThreadPool& mPool;
    std::latch mLatch;
    std::vector<std::atomic<int32_t>> mIndices;
    std::vector<std::atomic<uint32_t>> mMxcsr;
};

using RendezvousFor = ThreadPool::ReusableParallelFor<Rendezvous, &Rendezvous::visit>;
}  // namespace

namespace base::core {
// The two rings of a pool's queue, whose memory the tests look at.
class ThreadPoolTestAccess {
public:
    static const ConcurrentBoundedQueue& nearRing(const ThreadPool& pool) { return pool.mQueue; }
    static const ConcurrentBoundedQueue& overflowRing(const ThreadPool& pool) {
        return pool.mOverflowQueue;
    }
};
}  // namespace base::core

namespace {

// Resident kB of a queue's ring, page by page as the system holds it.
int64_t residentKilobytes(const ConcurrentBoundedQueue& queue) {
    const size_t pageSize = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> pages((queue.ringBytes() + pageSize - 1) / pageSize);
    if (mincore(const_cast<void*>(queue.ringAddress()), queue.ringBytes(), pages.data()) != 0)
        return -1;
    int64_t resident = 0;
    for (unsigned char page : pages) resident += page & 1;
    return resident * static_cast<int64_t>(pageSize / 1024);
}
}  // namespace

TEST(ThreadPoolTest, WorkersAreNamedAfterThePoolCountingFromOne) {
    struct Case {
        int32_t requested;
        std::vector<const char*> names;
    };
    const Case cases[] = {{3, {"P-1", "P-2", "P-3"}}, {0, {"P-1"}}, {-2, {"P-1"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requested);
        ThreadPool pool(String("P"), c.requested, ThreadPriority::Normal);
        ASSERT_EQ(static_cast<int32_t>(c.names.size()), pool.getThreadCount());
        for (size_t i = 0; i < c.names.size(); ++i)
            EXPECT_EQ(String(c.names[i]), pool.getThread(static_cast<int32_t>(i)).getName());
    }
}

TEST(ThreadPoolTest, IdlePoolAnswersAtOnce) {
    ThreadPool pool(String("idle"), 2, ThreadPriority::Normal);
    pool.waitUntilIdle();
    EXPECT_FALSE(pool.runQueuedTask(-1));
    EXPECT_FALSE(pool.runQueuedTask(0));  // nothing queued
    EXPECT_EQ(-1, pool.getCurrentThreadIndex());
}

TEST(ThreadPoolTest, EveryThreadAndTheCallerTakePartWithRealtimeFloatingPoint) {
    constexpr int32_t kThreads = 4;
    ThreadPool pool(String("meet"), kThreads, ThreadPriority::Normal);
    Rendezvous rendezvous(pool, kThreads);
    Semaphore done(0);
    RendezvousFor parallel(&rendezvous, &done);
    parallel.execute(pool, kThreads);

    std::vector<int32_t> indices = rendezvous.threadIndices();
    std::multiset<int32_t> seen(indices.begin(), indices.end());
    EXPECT_EQ(1u, seen.count(-1)) << "the caller takes exactly one index";
    EXPECT_EQ(static_cast<size_t>(kThreads), std::set<int32_t>(indices.begin(), indices.end()).size());
    std::vector<uint32_t> mxcsr = rendezvous.mxcsr();
    for (size_t i = 0; i < indices.size(); ++i) {
        if (indices[i] < 0) continue;
        SCOPED_TRACE(indices[i]);
        EXPECT_EQ(0x9FC0u, mxcsr[i] & 0x9FC0u);
        EXPECT_EQ(0u, mxcsr[i] & 0x6000u);
    }
}

TEST(ThreadPoolTest, SingleThreadPoolLeavesAllWorkToTheCaller) {
    ThreadPool pool(String("one"), 1, ThreadPriority::Normal);
    Rendezvous rendezvous(pool, 1);  // one participant only, or it would never pass
    Semaphore done(0);
    RendezvousFor parallel(&rendezvous, &done);
    parallel.execute(pool, 1);
    EXPECT_EQ(std::vector<int32_t>{-1}, rendezvous.threadIndices());

    IndexCounter counter(50);
    CountingFor counting(&counter, &done);
    counting.execute(pool, 50);
    EXPECT_TRUE(counter.eachRan(1));
}

TEST(ThreadPoolTest, EmptyRunDoesNothing) {
    ThreadPool pool(String("empty"), 2, ThreadPriority::Normal);
    IndexCounter counter(1);
    Semaphore done(0);
    CountingFor parallel(&counter, &done);
    parallel.execute(pool, 0);
    parallel.execute(pool, -5);
    EXPECT_TRUE(counter.eachRan(0));
}

// The queue keeps its designed capacity (2^20 entries, 16 MB of slots) without holding it in
// memory: an idle pool costs little, and so does a pool that has run many times (its runs go
// round a small part of the queue). Each host process has such a pool.
TEST(ThreadPoolTest, QueueCapacityIsNotHeldInMemoryIdleOrAfterManyRuns) {
    EXPECT_EQ(1u << 20, ThreadPool::kQueueCapacity);
    ThreadPool pool(String("lean"), 2, ThreadPriority::Normal);
    const ConcurrentBoundedQueue& overflowRing = ThreadPoolTestAccess::overflowRing(pool);
    const ConcurrentBoundedQueue& nearRing = ThreadPoolTestAccess::nearRing(pool);
    EXPECT_EQ(ThreadPool::kQueueCapacity, overflowRing.capacity());
    EXPECT_EQ(ThreadPool::kNearQueueCapacity, nearRing.capacity());
    // The rings' own pages are counted (mincore), not the process's memory: the threads' stacks
    // (and a sanitizer's bookkeeping of each thread) take memory for reasons of their own, and
    // the system may join a ring's mapping with a neighbouring one.
    const auto ringsResident = [&] {
        const int64_t overflowResident = residentKilobytes(overflowRing);
        const int64_t nearResident = residentKilobytes(nearRing);
        return overflowResident < 0 || nearResident < 0 ? -1 : overflowResident + nearResident;
    };
    const int64_t idle = ringsResident();
    ASSERT_GE(idle, 0) << "mincore failed";
    EXPECT_LT(idle, 64) << "idle";
    IndexCounter counter(2);
    Semaphore done(0);
    CountingFor parallel(&counter, &done);
    // Each run queues one entry; 30,000 entries would be 470 kB of queue slots if every entry
    // took the next slot of the whole queue.
    constexpr int kRuns = 30000;
    for (int run = 0; run < kRuns; ++run) parallel.execute(pool, 2);
    EXPECT_TRUE(counter.eachRan(kRuns));
    EXPECT_LT(ringsResident(), 256) << "after " << kRuns << " runs";
}

// ---- run under ThreadSanitizer in CI ----

TEST(ThreadPoolConcurrencyTest, ReusedObjectRunsEveryIndexExactlyOncePerRun) {
    ThreadPool pool(String("reuse"), 4, ThreadPriority::Normal);
    struct Case {
        int32_t indices;
        int runs;
    };
    for (const Case& c : {Case{1000, 50}, Case{2, 200}, Case{3, 200}, Case{300, 20}}) {
        SCOPED_TRACE(c.indices);
        IndexCounter counter(c.indices);
        Semaphore done(0);
        CountingFor parallel(&counter, &done);
        for (int run = 0; run < c.runs; ++run) parallel.execute(pool, c.indices);
        EXPECT_TRUE(counter.eachRan(c.runs));
    }
}

TEST(ThreadPoolConcurrencyTest, ObjectDestroyedRightAfterItsRunIsNotTouchedAgain) {
    ThreadPool pool(String("short"), 4, ThreadPriority::Normal);
    IndexCounter counter(8);
    Semaphore done(0);
    for (int run = 0; run < 300; ++run) {
        auto parallel = std::make_unique<CountingFor>(&counter, &done);
        parallel->execute(pool, 8);
    }
    EXPECT_TRUE(counter.eachRan(300));
}

TEST(ThreadPoolConcurrencyTest, SeveralCallersShareOnePool) {
    ThreadPool pool(String("shared"), 3, ThreadPriority::Normal);
    constexpr int kCallers = 4;
    constexpr int kRuns = 100;
    std::vector<std::unique_ptr<IndexCounter>> counters;
    for (int i = 0; i < kCallers; ++i) counters.push_back(std::make_unique<IndexCounter>(64));
    std::vector<std::thread> callers;
    for (int i = 0; i < kCallers; ++i) {
        callers.emplace_back([&, i] {
            Semaphore done(0);
            CountingFor parallel(counters[static_cast<size_t>(i)].get(), &done);
            for (int run = 0; run < kRuns; ++run) parallel.execute(pool, 64);
        });
    }
    for (std::thread& caller : callers) caller.join();
    for (const auto& counter : counters) EXPECT_TRUE(counter->eachRan(kRuns));
}

namespace {

// Each outer index runs a nested parallel run from whichever thread took it,
// reusing one nested object per thread: pool threads then meet the reuse wait
// of their own object while its entries may still be queued.
class NestedRuns {
public:
    NestedRuns(ThreadPool& pool, int32_t innerSize)
        : mPool(pool), mInnerSize(innerSize), mCounter(innerSize) {
        for (int32_t i = 0; i <= pool.getThreadCount(); ++i) {
            mDone.push_back(std::make_unique<Semaphore>(0));
            mInner.push_back(std::make_unique<CountingFor>(&mCounter, mDone.back().get()));
        }
    }
    void outer(int32_t) {
        const int32_t slot = mPool.getCurrentThreadIndex() + 1;  // the caller uses slot 0
        mInner[static_cast<size_t>(slot)]->execute(mPool, mInnerSize);
    }
    const IndexCounter& counter() const { return mCounter; }

private:
    ThreadPool& mPool;
    const int32_t mInnerSize;
    IndexCounter mCounter;
    std::vector<std::unique_ptr<Semaphore>> mDone;
    std::vector<std::unique_ptr<CountingFor>> mInner;
};

}  // namespace

TEST(ThreadPoolConcurrencyTest, NestedRunsFromPoolThreadsComplete) {
    ThreadPool pool(String("nested"), 3, ThreadPriority::Normal);
    NestedRuns nested(pool, 16);
    Semaphore done(0);
    ThreadPool::ReusableParallelFor<NestedRuns, &NestedRuns::outer> outer(&nested, &done);
    constexpr int kOuter = 40;
    outer.execute(pool, kOuter);
    EXPECT_TRUE(nested.counter().eachRan(kOuter));
}

TEST(ThreadPoolConcurrencyTest, PoolDestroyedBeforeTheObjectDrainsItsQueueFirst) {
    IndexCounter counter(500);
    Semaphore done(0);
    auto parallel = std::make_unique<CountingFor>(&counter, &done);
    for (int round = 0; round < 20; ++round) {
        ThreadPool pool(String("drain"), 4, ThreadPriority::Normal);
        parallel->execute(pool, 500);
    }
    parallel.reset();  // must not touch the pools, all gone by now
    EXPECT_TRUE(counter.eachRan(20));
}
