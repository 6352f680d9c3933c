#pragma once

// base::core::Thread: the base class of every thread the system starts.
//
// A Thread owns one operating-system thread. It carries a name (shown by debuggers and
// system tools; the OS keeps only its first 15 bytes, the object keeps all of it), a
// ThreadPriority applied on the new thread before run(), and gives the thread a
// last-in-first-out scratch allocator (ThreadStackAllocator) for the time of run().
//
// Ownership: a Thread is a reference-counted Object and does not count itself while it
// runs; its owner keeps it alive. When the last reference is dropped on another thread, the
// release joins the thread first, so the object never disappears under its running thread.
// When the thread drops its own last reference (inside run() or onThreadExit()), deletion is
// deferred until the thread entry is done with the object.
//
//   class Worker : public Thread {
//   public:
//       Worker() : Thread("Worker", ThreadPriority::Normal) {}
//   protected:
//       void run() override { ... }
//   };
//   SmartPtr<Worker> worker(new Worker());
//   worker->start();
//   ...
//   worker->join();
//
// Threads: start, join, sleep and the accessors may be called from any thread.
// setThreadPriority acts on the calling thread and is called by the thread itself.

#include <atomic>
#include <cstdint>

#include "base/core/Mutex.h"
#include "base/core/Object.h"
#include "base/core/String.h"

namespace base::core {

// Scheduling class of a thread; one byte. 2 and 3 have no name and no effect.
enum class ThreadPriority : uint8_t
{
    Unchanged = 0,
    Realtime = 1, // audio work: SCHED_FIFO where permitted, else the highest ordinary level
    Normal = 4,
    BelowNormal = 5,
    Lowest = 6,
    Idle = 7,
};

class Thread : public Object
{
public:
    enum class State : uint8_t
    {
        New = 0,
        Started = 1,
        Joined = 2,
    };

    explicit Thread(const String& name = String("Unnamed thread"),
                    ThreadPriority priority = ThreadPriority::Normal);
    ~Thread() override;

    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Starts the operating-system thread. When start returns, the thread's handle and id
    // are stored; the thread may already be running. Starting twice is a caller error. A
    // refused thread creation stops the process ("Fatal state: CreateThread() failed").
    void start();
    // Waits without a time limit for the thread to end. Safe from several threads (only
    // the first one waits for the OS thread); returns at once when called on the thread
    // itself. On a thread never started it only marks it joined.
    void join();
    // Lets the operating-system thread go without waiting for it.
    void detach();

    // Sleeps seconds x 1000 + 0.5 milliseconds, truncated to whole milliseconds.
    static void sleep(double seconds);
    // The whole milliseconds that sleep(seconds) waits.
    static int64_t sleepMillis(double seconds);

    // Applies priority to the calling thread (see ThreadPriority). Realtime that the
    // system refuses falls back to the highest ordinary level (nice -2, where permitted);
    // the first refusal in the process logs one warning line.
    void setThreadPriority(ThreadPriority priority);
    // Gives the calling thread a name for debuggers (the OS keeps the first 15 bytes).
    static void setDebuggerThreadName(const char* utf8Name);

    // The operating-system id of the calling thread; ids of live threads are unique.
    static uint32_t getCurrentThreadId();

    const String& getName() const { return mName; }
    ThreadPriority getPriority() const { return mPriority; }
    // 0 before start and after join.
    uint32_t getThreadId() const { return mThreadId.load(); }
    State getState() const { return mState.load(); }
    bool isCurrentThread() const;

protected:
    // Runs on the new thread before run(): names the thread and applies the priority.
    // Subclasses call the base first; run() is called only when this returns true.
    virtual bool onThreadStart();
    // Runs on the thread after run() (also when onThreadStart said false).
    virtual void onThreadExit();
    virtual void run() = 0;

    // Joins (unless on the thread itself), then deletes.
    void onUnreferenced() override;

private:
    static void* threadEntry(void* argument);
    void runEntry();
    // The join itself; the caller holds mMutex.
    void joinLocked();

    std::atomic<uint32_t> mThreadId{0};
    Mutex mMutex;
    std::atomic<uint64_t> mHandle{0};
    std::atomic<bool> mHasHandle{false};
    const String mName;
    const ThreadPriority mPriority;
    std::atomic<State> mState{State::New};

    // Start gate: 0 created, 1 the new thread published its id, 2 the creator released it.
    std::atomic<uint32_t> mStartGate{0};
    // Touched only by the thread itself: true while the entry still uses the object.
    bool mEntryActive = false;
    bool mDeleteWhenEntryEnds = false;
};

} // namespace base::core
