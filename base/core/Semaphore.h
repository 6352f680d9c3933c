#pragma once

// base::core::Semaphore: a counting semaphore (count 0 .. 0x7FFFFFFF).
//
// Pool workers and audio threads wait on one without a time limit; shutdown paths wait with
// a time-out in milliseconds. Time-outs are measured on the monotonic clock, so changing the
// wall clock neither shortens nor stretches a wait.
//
// Threads: acquire and release from any thread. The semaphore must outlive every waiter.

#include <cstdint>

namespace base::core {

class Semaphore
{
public:
    static constexpr int32_t MAX_COUNT = 0x7FFFFFFF;

    // Throws IOException "Could not initialize semaphore" when the platform refuses the
    // initial count (negative or above MAX_COUNT).
    explicit Semaphore(int32_t initialCount);
    ~Semaphore();

    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    // Waits without a time limit until the count is above 0, then takes one.
    void acquire();
    // Waits at most timeoutMillis; returns whether one was taken.
    bool acquire(uint32_t timeoutMillis);
    // Adds count (nothing for count <= 0), letting up to count waiters through. A release
    // that would take the count past MAX_COUNT is refused as a whole and changes nothing;
    // the process then stops, unless the count was already at 1024 or more, in which case
    // one error line is logged per process. Never blocks and takes no lock (audio threads
    // release).
    void release(int32_t count = 1);

private:
    // The platform semaphore and the count of units being released right now (see release).
    alignas(16) unsigned char mNative[48];
};

} // namespace base::core
