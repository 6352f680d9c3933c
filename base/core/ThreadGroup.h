#pragma once
// ThreadGroup: a fixed number of numbered thread slots that share one name, one
// priority and one stop flag. The plug-in host keeps one group for its audio
// threads (one slot per audio slot of the engine, realtime priority) and fills
// a slot with its own ThreadGroupThread subclass when it needs that thread.
//
// The stop flag lives in the group's ThreadGroupStrategy, embedded in the
// group and built with the default policy, the slot count and the group's
// name; the threads read the flag through it.
//
//   ThreadGroup group(slots, ThreadPriority::Realtime, "Audio");
//   group.startThread(3, new MyAudioThread(group, 3));   // named "Audio3"
//   ...
//   group.stop();     // set the flag, join every thread
//
// A ThreadGroupThread repeats `runIteration` until it answers false or the group
// is stopped; the stop flag is looked at between iterations only, so an
// iteration that waits (on a pipe read, say) must be woken by its owner. The
// threads run with denormals flushed to zero and read as zero, every
// floating-point exception masked and rounding to nearest; each restores the
// control word it started with when it ends.
//
// Ownership: the group owns the thread objects in its slots and its strategy;
// its destructor stops the group and releases them (which joins them). A
// thread points to its group's strategy without owning it.
//
// Threads: slots are filled from one thread at a time; `stop` and the
// destructor run when no more slots are being filled. `stop` may be called from
// one of the group's own threads: it joins the others and leaves the caller.
#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "base/core/Thread.h"
#include "base/core/ThreadingStrategy.h"

#include <cstdint>
#include <vector>

namespace base::core {

class ThreadGroup;

class ThreadGroupThread : public Thread {
public:
    static constexpr uint32_t kExtraMxcsrBits = 0x8040;  // flush-to-zero, denormals-are-zero

    // A thread named group name + index (no separator), with the group's priority.
    ThreadGroupThread(ThreadGroup& group, uint64_t index);

    uint64_t getIndex() const { return mIndex; }

protected:
    // Sets the floating-point control word for audio work; subclasses that
    // override call this first.
    bool onThreadStart() override;
    // Restores the control word saved by onThreadStart.
    void onThreadExit() override;
    void run() override;
    // One unit of the thread's work; false ends the thread.
    virtual bool runIteration() = 0;

private:
    const ThreadGroupStrategy& mStrategy;
    const uint64_t mIndex;
    uint32_t mSavedMxcsr = 0;
};

class ThreadGroup {
public:
    ThreadGroup(uint64_t count, ThreadPriority priority, const String& name);
    // Stops the group and joins its threads (none of them keeps running, even
    // when its object is referenced elsewhere), then releases them.
    ~ThreadGroup();

    ThreadGroup(const ThreadGroup&) = delete;
    ThreadGroup& operator=(const ThreadGroup&) = delete;

    // Puts the thread into its slot and starts it. The thread that was there is
    // joined first (waiting for its end) and released.
    void startThread(uint64_t index, const SmartPtr<ThreadGroupThread>& thread);
    // Null for an empty slot.
    const SmartPtr<ThreadGroupThread>& getThread(uint64_t index) const { return mThreads.at(index); }

    // Sets the stop flag (never cleared again) and joins every thread, except
    // the calling thread when it belongs to the group.
    void stop();
    bool isStopped() const { return mStrategy.isStopRequested(); }

    uint64_t getCount() const { return mCount; }
    ThreadPriority getPriority() const { return mPriority; }
    const String& getName() const { return mName; }
    const ThreadGroupStrategy& getStrategy() const { return mStrategy; }

private:
    friend class ThreadGroupThread;

    const uint64_t mCount;
    const ThreadPriority mPriority;
    const String mName;
    ThreadGroupStrategy mStrategy;
    std::vector<SmartPtr<ThreadGroupThread>> mThreads;
};

}  // namespace base::core
