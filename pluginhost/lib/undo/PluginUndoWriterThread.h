#pragma once

// PluginUndoWriterThread ("PluginUndoWriter"): the one thread of the process that opens, writes,
// syncs, closes and reads undo history files, in the order the tasks were queued. Every history
// of every instance queues its work here, so the main thread never waits for the disk except
// when it needs a record back.
//
// Stopping drains: tasks still queued when the stop is asked for run before the thread ends, so
// no recorded state is lost on a normal shutdown. The stopper waits a bounded time for that.
//
// Ownership: counted; PluginUndoHistory holds the process's one thread in a static reference.
// Threads: queue and stop from any thread; run on the thread itself.

#include <atomic>
#include <deque>
#include <functional>

#include "base/core/Mutex.h"
#include "base/core/Semaphore.h"
#include "base/core/Thread.h"

class PluginUndoWriterThread : public base::core::Thread
{
public:
    PluginUndoWriterThread();

    // Any thread: appends a task to the back of the queue and wakes the thread.
    void queue(std::function<void()> task);
    // Any thread: asks the thread to end once the queue is empty.
    void requestStop();
    // Waits at most timeoutMillis for the thread to have run every task and ended its loop.
    bool waitUntilFinished(uint32_t timeoutMillis);

protected:
    void run() override;

private:
    std::atomic<bool> mStop{false};
    base::core::Mutex mMutex;
    base::core::Semaphore mWakeUp{0};
    base::core::Semaphore mFinished{0};
    std::deque<std::function<void()>> mTasks;
};
