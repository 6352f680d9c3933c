#include "base/core/ThreadGroup.h"

#include "base/core/FloatingPointControl.h"
#include "base/core/StringBuilder.h"

#include <cstdint>
#include <memory>
#include <stdexcept>

namespace base::core {

namespace {

String threadName(const ThreadGroup& group, uint64_t index) {
    StringBuilder name;
    name << group.getName();
    name.appendUInt64(index);
    return name.toString();
}

// The strategy counts threads in 32 bits; a group too large for that cannot
// hold its slots anyway, so the count saturates rather than wrapping.
int32_t strategyThreadCount(uint64_t count) {
    return count > static_cast<uint64_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(count);
}

}  // namespace

ThreadGroupThread::ThreadGroupThread(ThreadGroup& group, uint64_t index)
    : Thread(threadName(group, index), group.getPriority()), mStrategy(group.mStrategy), mIndex(index) {}

bool ThreadGroupThread::onThreadStart() {
    Thread::onThreadStart();
    mSavedMxcsr = FloatingPointControl::enterRealtimeMode(kExtraMxcsrBits);
    return true;
}

void ThreadGroupThread::onThreadExit() { FloatingPointControl::write(mSavedMxcsr); }

void ThreadGroupThread::run() {
    // At least one iteration, even in a group stopped before the thread began.
    while (runIteration() && !mStrategy.isStopRequested()) {
    }
}

ThreadGroup::ThreadGroup(uint64_t count, ThreadPriority priority, const String& name)
    : mCount(count),
      mPriority(priority),
      mName(name),
      mStrategy(std::make_unique<DefaultStrategyImpl>(), strategyThreadCount(count), name),
      mThreads(count) {}

ThreadGroup::~ThreadGroup() {
    // Joined here, not only on release: a thread object that someone else
    // still references must not outlive the strategy whose stop flag it reads.
    stop();
    for (SmartPtr<ThreadGroupThread>& thread : mThreads) thread = nullptr;
}

void ThreadGroup::startThread(uint64_t index, const SmartPtr<ThreadGroupThread>& thread) {
    if (index >= mCount) throw std::out_of_range("thread group slot out of range");
    // The thread that leaves the slot is joined here, not only when its last
    // reference goes: one still referenced elsewhere would otherwise run on,
    // outside the group's stop and join, and read the stop flag of a group that
    // may already be gone.
    SmartPtr<ThreadGroupThread> previous = mThreads[index];
    if (previous && previous != thread) previous->join();
    mThreads[index] = thread;
    if (thread) thread->start();
}

void ThreadGroup::stop() {
    mStrategy.requestStop();
    for (const SmartPtr<ThreadGroupThread>& thread : mThreads) {
        // join leaves the calling thread alone and waits at most once per thread.
        if (thread) thread->join();
    }
}

}  // namespace base::core
