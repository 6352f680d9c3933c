/*
 * Runs queued tasks on one thread in queue order. It is woken by a semaphore that each queue or
 * stop call releases once, and it releases a second semaphore when its loop ends.
 */
#include "undo/PluginUndoWriterThread.h"

#include <mutex>

PluginUndoWriterThread::PluginUndoWriterThread()
    : Thread(base::core::String("PluginUndoWriter"), base::core::ThreadPriority::Normal)
{
}

void PluginUndoWriterThread::queue(std::function<void()> task)
{
    {
        std::lock_guard<base::core::Mutex> lock(mMutex);
        mTasks.push_back(std::move(task));
    }
    mWakeUp.release();
}

void PluginUndoWriterThread::requestStop()
{
    mStop.store(true);
    mWakeUp.release();
}

bool PluginUndoWriterThread::waitUntilFinished(uint32_t timeoutMillis)
{
    if (!mFinished.acquire(timeoutMillis))
        return false;
    // The count is put back so that every later waiter also returns true.
    mFinished.release();
    return true;
}

void PluginUndoWriterThread::run()
{
    for (;;) {
        // The stop flag is read before the swap, so each task queued before the stop request runs
        // in this batch or an earlier one. The loop ends only after a stopping pass that found
        // nothing to run.
        const bool stopping = mStop.load();
        std::deque<std::function<void()>> batch;
        {
            std::lock_guard<base::core::Mutex> lock(mMutex);
            batch.swap(mTasks);
        }
        // Tasks catch their own failures; the batch is destroyed here, which releases the
        // histories the tasks held.
        for (auto& task : batch)
            task();
        const bool ranSome = !batch.empty();
        batch.clear();
        if (stopping && !ranSome)
            break;
        if (!stopping)
            mWakeUp.acquire();
    }
    mFinished.release();
}
