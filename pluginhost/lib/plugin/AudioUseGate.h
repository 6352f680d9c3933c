#pragma once

// AudioUseGate: lets audio threads into a plug-in instance, and lets the main thread close the
// way in and wait until every audio thread inside has left, before it tears down what they use
// (the native plug-in, the IO state with its audio context, the instance itself).
//
// One atomic word: the closed bit and the number of audio threads inside. An audio thread enters
// with one fetch_add and leaves with one fetch_sub: no lock, no allocation, no system call. An
// entry that finds the gate closed takes its count back at once and is refused. The main thread
// closes with one fetch_or; from then on nobody new gets in, so the number inside only falls,
// and the wait for it to reach 0 is bounded by the slowest command inside.
//
// Every change of the word is a read-modify-write, so whatever an audio thread did inside
// happens before the main thread sees the count at 0 (its leave releases), and whatever the
// main thread did before opening happens before the next entry (open releases, enter acquires).
//
// Threads: tryEnter and leave on any thread (the audio command server); close, open and
// waitUntilEmpty on the main thread only (one closer at a time).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

class AudioUseGate
{
public:
    // Closed: an instance takes no audio command until its creation has finished.
    AudioUseGate() = default;
    AudioUseGate(const AudioUseGate&) = delete;
    AudioUseGate& operator=(const AudioUseGate&) = delete;

    // Any thread. True: the caller is inside and must call leave(); false: closed, refused.
    bool tryEnter() noexcept
    {
        if ((mState.fetch_add(1, std::memory_order_acquire) & kClosed) == 0)
            return true;
        mState.fetch_sub(1, std::memory_order_release);
        return false;
    }
    void leave() noexcept { mState.fetch_sub(1, std::memory_order_release); }

    // Main thread. Closes the gate; those inside may still be running.
    void close() noexcept { mState.fetch_or(kClosed, std::memory_order_acq_rel); }
    // Main thread. Admits audio threads again.
    void open() noexcept { mState.fetch_and(~kClosed, std::memory_order_release); }

    // Main thread, after close(): waits until nobody is inside, at most timeoutMillis (real
    // time: the wait is for other threads, not for the host's injectable clock). False when an
    // audio thread is still inside then (a plug-in that hangs); the gate stays closed.
    bool waitUntilEmpty(int32_t timeoutMillis) const
    {
        if (usersInside() == 0)
            return true;
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMillis);
        // A block normally ends within a fraction of a millisecond: yield first, then sleep
        // in short steps so that a long wait costs the main thread nothing.
        for (int32_t spin = 0; spin < 64; ++spin) {
            if (usersInside() == 0)
                return true;
            std::this_thread::yield();
        }
        while (usersInside() != 0) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        return true;
    }

    // Any thread; a snapshot. Refused entries count for the moment they take.
    uint32_t usersInside() const noexcept
    {
        return mState.load(std::memory_order_acquire) & ~kClosed;
    }
    bool isClosed() const noexcept { return (mState.load() & kClosed) != 0; }

private:
    static constexpr uint32_t kClosed = 0x80000000u;
    std::atomic<uint32_t> mState{kClosed};
};
