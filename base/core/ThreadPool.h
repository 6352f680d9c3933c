#pragma once
// ThreadPool: a fixed set of worker threads that take tasks from one lock-free
// queue, and ReusableParallelFor, the one kind of task the system runs on it:
// a member function called for the indices 0 .. n-1, spread over the pool's
// threads and the calling thread, that can be run again and again without
// being rebuilt and without any allocation.
//
//   ThreadPool pool("PluginsThreadPool", processorCount, ThreadPriority::Normal);
//   Semaphore done(0);
//   ThreadPool::ReusableParallelFor<Plugin, &Plugin::exec> parallel(&plugin, &done);
//   parallel.execute(pool, taskCount);     // returns when every index has run
//
// The worker threads are named pool name + "-" + (index + 1) and run with
// denormals flushed to zero and read as zero, every floating-point exception
// masked and rounding to nearest. At most 128 threads (the caller included)
// take part in one parallel run.
//
// Ownership: the pool owns its threads, its queue and a
// DefaultThreadPoolStrategy made with its thread count and name. A ReusableParallelFor
// belongs to its creator; the queue entries that a run pushes hold no
// reference. Its destructor, and its next run, wait until every participant of
// the previous run has left the object (the caller is released as soon as the
// last index is done, possibly before late participants have left).
//
// Threads: `execute` may be called from any thread, also from one of the
// pool's own threads (which then never sleeps while waiting for the previous
// run of the object, but runs queued tasks). One ReusableParallelFor is used
// by one caller at a time; many may be in flight on one pool at once.
#include "base/core/ConcurrentBoundedQueue.h"
#include "base/core/RefCountable.h"
#include "base/core/Semaphore.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "base/core/Thread.h"
#include "base/core/ThreadingStrategy.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace base::core {

class ThreadPoolThread;

class ThreadPool {
public:
    static constexpr uint32_t kQueueCapacity = 1u << 20;
    // The part of the queue that runs go round: entries go to the rest of the capacity only
    // while this much is queued already, so the memory of the rest is never touched otherwise.
    static constexpr uint32_t kNearQueueCapacity = 4096;
    static constexpr int32_t kMaxParticipants = 128;

    // A unit of work on the queue.
    class Task : public RefCountable {
    public:
        // Performs the task once. True: the queue entry held a reference, which
        // the pool drops after the run; false: the entry held none.
        virtual bool run() = 0;
    };

    template <class T, void (T::*Method)(int32_t)>
    class ReusableParallelFor;

    // Starts threadCount threads at once (1 when 0 is given).
    ThreadPool(const String& name, int32_t threadCount, ThreadPriority priority);
    // Wakes every thread; each drains the queue and ends; joins them all.
    ~ThreadPool();

    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // Lets the pool thread threadIndex run one queued task while it waits for
    // something. Answers false (touching nothing) for -1 or an empty queue.
    bool runQueuedTask(int32_t threadIndex);
    // Returns when no queued task is pending any more.
    void waitUntilIdle();

    // The calling thread's index among this pool's threads; -1 for any other thread.
    int32_t getCurrentThreadIndex() const;
    int32_t getThreadCount() const { return static_cast<int32_t>(mThreads.size()); }
    const Thread& getThread(int32_t index) const;
    const String& getName() const { return mName; }
    const DefaultThreadPoolStrategy& getStrategy() const { return *mStrategy; }

private:
    friend class ThreadPoolTestAccess;
    friend class ThreadPoolThread;

    // Pushes the task copies times, then wakes as many threads.
    void enqueue(Task* task, int32_t copies);
    void runEntry(Task* task);
    void workerLoop();
    // The next queued entry, or null when both parts of the queue are empty.
    void* popEntry();
    // Blocks until done() answers true; woken by participantsLeft.
    template <class Predicate>
    void waitForParticipants(Predicate done);
    void participantsLeft();

    const String mName;
    const std::unique_ptr<DefaultThreadPoolStrategy> mStrategy;
    // The queue of the design (kQueueCapacity entries) in two parts: a small ring that every
    // run goes round, and behind it the full capacity, reached only when the small ring is
    // full. Both rings take memory only where entries have been, so a pool holds 64 KB of
    // queue however long it runs, as long as its runs queue fewer than 4096 entries at once.
    ConcurrentBoundedQueue mQueue;
    ConcurrentBoundedQueue mOverflowQueue;
    Semaphore mSemaphore{0};
    std::mutex mIdleMutex;
    std::condition_variable mIdleCondition;
    std::atomic<int32_t> mPending{0};
    std::atomic<int32_t> mParticipantWaiters{0};
    std::atomic<bool> mStop{false};
    std::vector<SmartPtr<ThreadPoolThread>> mThreads;
};

// Calls (target->*Method)(i) for every i in 0 .. n-1 on the pool and the
// calling thread; every index exactly once, on whichever participant took it.
// Method must not throw: a run that loses a participant never ends.
template <class T, void (T::*Method)(int32_t)>
class ThreadPool::ReusableParallelFor : public ThreadPool::Task {
public:
    // doneSemaphore (initial count 0, owned by the caller, may be shared by
    // objects that never run at the same time) is released once per run.
    ReusableParallelFor(T* target, Semaphore* doneSemaphore)
        : mTarget(target), mDoneSemaphore(doneSemaphore) {}

    ~ReusableParallelFor() override { waitForPreviousRun(); }

    // Returns when all n calls are done. n of 0 or less does nothing.
    void execute(ThreadPool& pool, int32_t n) {
        if (n <= 0) return;
        waitForPreviousRun();
        mPool.store(&pool);
        const int32_t participants =
            std::min({n, pool.getThreadCount(), ThreadPool::kMaxParticipants});
        mCount.store(n);
        mNext.store(0);
        mDone.store(0);
        mFinished.store(0);
        mParticipants.store(participants);
        if (pool.getThreadCount() >= 2 && participants > 1) pool.enqueue(this, participants - 1);
        run();
        mDoneSemaphore->acquire();
    }

    // One participant's share; answers false (the queue entries hold no reference).
    bool run() override {
        for (;;) {
            const int32_t index = mNext.fetch_add(1);
            if (index >= mCount.load()) break;
            (mTarget->*Method)(index);
            if (mDone.fetch_add(1) + 1 == mCount.load()) {
                mDoneSemaphore->release(1);
                break;
            }
        }
        // After the increment below the object may be gone (its owner may
        // already reuse or destroy it): everything needed is read first.
        ThreadPool* pool = mPool.load();
        const int32_t participants = mParticipants.load();
        if (mFinished.fetch_add(1) + 1 == participants) pool->participantsLeft();
        return false;
    }

private:
    bool previousRunLeft() const { return mFinished.load() == mParticipants.load(); }

    // Waits until every participant of the previous run has left. A pool whose
    // participants have all left is not touched (it may be gone by now).
    void waitForPreviousRun() {
        if (previousRunLeft()) return;
        ThreadPool* pool = mPool.load();
        const int32_t ownIndex = pool->getCurrentThreadIndex();
        if (ownIndex < 0) {
            pool->waitForParticipants([this] { return previousRunLeft(); });
            return;
        }
        // A pool thread must not sleep here: the entries still queued may be
        // waiting for exactly this thread.
        while (!previousRunLeft()) {
            if (!pool->runQueuedTask(ownIndex)) std::this_thread::yield();
        }
    }

    T* const mTarget;
    Semaphore* const mDoneSemaphore;
    std::atomic<int32_t> mCount{0};
    std::atomic<int32_t> mNext{0};
    std::atomic<int32_t> mDone{0};
    std::atomic<int32_t> mParticipants{0};
    std::atomic<int32_t> mFinished{0};
    std::atomic<ThreadPool*> mPool{nullptr};  // the pool of the last run
};

template <class Predicate>
void ThreadPool::waitForParticipants(Predicate done) {
    // The counter tells leaving participants that someone needs the wake-up;
    // without waiters they leave without touching the lock.
    mParticipantWaiters.fetch_add(1);
    {
        std::unique_lock<std::mutex> lock(mIdleMutex);
        mIdleCondition.wait(lock, done);
    }
    mParticipantWaiters.fetch_sub(1);
}

}  // namespace base::core
