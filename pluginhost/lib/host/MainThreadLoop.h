#pragma once

// MainThreadLoop: the event loop of the host's main thread, one neutral interface over the
// platform's wait (epoll on Linux).
//
// It serves three kinds of work, each handed to its Client as one unit:
//   - posted entries: one FIFO for every thread, so entries of one poster run in the order it
//     posted them. A stop is an entry of that queue too: whatever was posted before it runs
//     first, then the innermost run that takes it ends;
//   - the tick, every tickMillis: a timer whose late expirations are coalesced into one tick,
//     and which comes last in each turn, so posted work never waits behind it;
//   - watched file descriptors (the display connection, plug-in descriptors), each callback run
//     when its descriptor is ready, and timers of their own period (plug-ins' timers), served
//     like the watches.
// Each turn takes the entries that were queued when it began, then the ready watches, then the
// tick; so neither a stream of posts nor a busy descriptor starves the others.
//
// Runs nest: run() called from inside a unit (a modal wait) serves the same queue until a stop
// ends it. A stop posted from another thread carries a RunCompletion that the run which took the
// stop signals when it has returned, so the stopping thread waits for exactly that run's end.
//
// Ownership: made and owned by PluginHost (tests make their own). Entries hold a reference to
// their action until it has been dispatched or the loop is closed.
// Threads: post, postStop and getRunDepth from any thread; everything else on the thread that
// runs the loop.

#include <cstdint>
#include <functional>
#include <memory>

#include "base/core/Semaphore.h"
#include "base/core/SmartPtr.h"

class PluginHostAction;

// Signalled once, when the run that took a stop has returned, or when the loop was closed
// before any run took it.
class RunCompletion
{
public:
    void signal() { mDone.release(); }
    void wait() { mDone.acquire(); }
    bool wait(uint32_t timeoutMillis) { return mDone.acquire(timeoutMillis); }

private:
    base::core::Semaphore mDone{0};
};

class MainThreadLoop
{
public:
    class Client
    {
    public:
        virtual ~Client() = default;
        virtual void dispatchAction(const base::core::SmartPtr<PluginHostAction>& action) = 0;
        virtual void dispatchTick() = 0;
        virtual void dispatchWatch(const std::function<void()>& onReadable) = 0;
    };

    // The platform's loop; tickMillis <= 0 means no tick. Throws IOException when the system
    // refuses the loop's descriptors.
    static std::unique_ptr<MainThreadLoop> create(Client& client, int32_t tickMillis);

    virtual ~MainThreadLoop() = default;

    // Any thread: queues an action; false (the action is not kept) once the loop is closed.
    virtual bool post(const base::core::SmartPtr<PluginHostAction>& action) = 0;
    // Any thread: queues a stop; completion (may be null) is signalled when the run that takes
    // it has returned. False once the loop is closed (completion is not kept).
    virtual bool postStop(std::shared_ptr<RunCompletion> completion) = 0;

    // Loop thread: serves the loop until a stop ends this run. Nested calls are allowed.
    virtual void run() = 0;
    // Any thread: the number of runs active right now.
    virtual int32_t getRunDepth() const = 0;

    // What a watch waits for, and what its callback is told is ready (any combination).
    static constexpr uint32_t kWatchReadable = 1;
    static constexpr uint32_t kWatchWritable = 2;
    static constexpr uint32_t kWatchError = 4;

    // Loop thread: watches fd for readability; returns an id for removeWatch.
    int32_t addWatch(int fd, std::function<void()> onReadable)
    {
        return addWatch(fd, kWatchReadable, [onReadable = std::move(onReadable)](uint32_t) { onReadable(); });
    }
    // Loop thread: watches fd for the conditions in events (kWatch* bits; errors and hang-ups
    // are reported as kWatchError even when not asked for); onReady gets the ready bits.
    // Throws IOException when the system refuses the descriptor (not open, already watched).
    virtual int32_t addWatch(int fd, uint32_t events, std::function<void(uint32_t)> onReady) = 0;
    // Loop thread: changes what a watch waits for; false for an unknown id or a refused change.
    virtual bool modifyWatch(int32_t watchId, uint32_t events) = 0;
    virtual void removeWatch(int32_t watchId) = 0;
    // Loop thread: when the watch's descriptor is a non-blocking socket (O_NONBLOCK, read when
    // this is asked), its callback runs in the next turn as if what it waits for were ready
    // (merged with real readiness, once per turn). A reader that drained a socket into a queue
    // of its own (Xlib does during its synchronous calls, on a connection it made non-blocking)
    // then serves what the descriptor no longer shows. Blocking sockets, pipes, timers and other
    // descriptors are left to real readiness: their callbacks may read without checking, and a
    // read with nothing pending would stop the main thread.
    virtual void serveSocketWatch(int32_t watchId) = 0;

    // Loop thread: calls onTimer every periodMillis (at least 1) until removeTimer; late
    // expirations are coalesced into one call. Ids count from 1 and are never reused by this
    // loop. Throws IOException when the system refuses a timer.
    virtual int32_t addTimer(uint32_t periodMillis, std::function<void()> onTimer) = 0;
    // Loop thread: stops a timer; unknown ids are ignored. A timer removed by an earlier unit
    // of the same turn does not fire any more.
    virtual void removeTimer(int32_t timerId) = 0;

    // Loop thread: refuses further posts and releases what is queued without running it
    // (completions of queued stops are signalled).
    virtual void close() = 0;
};
