#include "base/core/ThreadPool.h"

#include "base/core/FloatingPointControl.h"
#include "base/core/StringBuilder.h"

#include <stdexcept>

namespace base::core {

namespace {

struct CurrentPool {
    const ThreadPool* pool = nullptr;
    int32_t index = -1;
};

thread_local CurrentPool currentPool;

String workerName(const String& poolName, int32_t index) {
    StringBuilder name;
    name << poolName << "-" << (index + 1);
    return name.toString();
}

int32_t effectiveThreadCount(int32_t requested) { return requested < 1 ? 1 : requested; }

}  // namespace

// One worker of a pool: sleeps on the pool's semaphore and drains the queue
// whenever it is woken.
class ThreadPoolThread : public Thread {
public:
    ThreadPoolThread(ThreadPool& pool, int32_t index, ThreadPriority priority)
        : Thread(workerName(pool.getName(), index), priority), mPool(pool), mIndex(index) {}

protected:
    void run() override {
        const uint32_t savedMxcsr = FloatingPointControl::enterRealtimeMode();
        currentPool = {&mPool, mIndex};
        mPool.workerLoop();
        currentPool = {};
        FloatingPointControl::write(savedMxcsr);
    }

private:
    ThreadPool& mPool;
    const int32_t mIndex;
};

ThreadPool::ThreadPool(const String& name, int32_t threadCount, ThreadPriority priority)
    : mName(name),
      mStrategy(std::make_unique<DefaultThreadPoolStrategy>(std::make_unique<DefaultStrategyImpl>(),
                                                             effectiveThreadCount(threadCount), name)),
      mQueue(kNearQueueCapacity, name), mOverflowQueue(kQueueCapacity, name) {
    const int32_t count = mStrategy->getThreadCount();
    mThreads.reserve(static_cast<size_t>(count));
    for (int32_t index = 0; index < count; ++index) {
        mThreads.push_back(new ThreadPoolThread(*this, index, priority));
        mThreads.back()->start();
    }
}

ThreadPool::~ThreadPool() {
    mStop.exchange(true);
    mSemaphore.release(getThreadCount());
    for (const SmartPtr<ThreadPoolThread>& thread : mThreads) thread->join();
}

void ThreadPool::workerLoop() {
    for (;;) {
        mSemaphore.acquire();
        // A woken thread drains the whole queue, so several threads may wake to
        // an empty one; that costs nothing. The queue is drained before stop is
        // looked at, so no queued task is lost at shutdown.
        while (void* entry = popEntry()) runEntry(static_cast<Task*>(entry));
        if (mStop.load()) return;
    }
}

void* ThreadPool::popEntry() {
    // Entries are tasks that any participant may run in any order: no order across the two
    // parts is needed.
    if (void* entry = mQueue.pop()) return entry;
    return mOverflowQueue.pop();
}

void ThreadPool::runEntry(Task* task) {
    if (task->run()) task->decrementRefCount();
    if (mPending.fetch_sub(1) == 1) {
        std::lock_guard<std::mutex> lock(mIdleMutex);
        mIdleCondition.notify_all();
    }
}

bool ThreadPool::runQueuedTask(int32_t threadIndex) {
    if (threadIndex < 0) return false;
    void* entry = popEntry();
    if (entry == nullptr) return false;
    runEntry(static_cast<Task*>(entry));
    return true;
}

void ThreadPool::waitUntilIdle() {
    if (mPending.load() == 0) return;
    std::unique_lock<std::mutex> lock(mIdleMutex);
    mIdleCondition.wait(lock, [this] { return mPending.load() == 0; });
}

int32_t ThreadPool::getCurrentThreadIndex() const {
    return currentPool.pool == this ? currentPool.index : -1;
}

const Thread& ThreadPool::getThread(int32_t index) const {
    if (index < 0 || index >= getThreadCount()) throw std::out_of_range("thread pool index out of range");
    return *mThreads[static_cast<size_t>(index)];
}

void ThreadPool::enqueue(Task* task, int32_t copies) {
    mPending.fetch_add(copies);
    for (int32_t copy = 0; copy < copies; ++copy)
        if (!mQueue.tryPush(task)) mOverflowQueue.push(task);
    mSemaphore.release(copies);
}

void ThreadPool::participantsLeft() {
    if (mParticipantWaiters.load() == 0) return;
    std::lock_guard<std::mutex> lock(mIdleMutex);
    mIdleCondition.notify_all();
}

}  // namespace base::core
