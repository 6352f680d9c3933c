#pragma once

// base::core::ConcurrentBoundedQueue: a bounded lock-free ring of non-null pointers for any
// number of producers and consumers.
//
// It carries the free blocks of the fixed-size pools and the task queue of the thread pools.
// Every slot has a sequence number that says whose turn it is (a producer of lap n or a
// consumer of lap n), so a slot is handed over exactly once per lap: a consumer only reads a
// slot the producer of the same lap has finished, and a producer only reuses a slot the
// consumer of the previous lap has finished. The capacity is a power of two, at least 1024.
//
// The queue does not own the pointers it holds; destroying it leaves queued entries alone.
//
// Memory: the ring comes zero-filled from the system and is not written when the queue is
// built (a ring of zeros is a ring in its first state; the slots keep their sequence numbers
// relative to their index). A slot takes memory only once a lap reaches it, so a large ring
// that is never filled (the thread pools' 2^20 entries) costs next to nothing.
//
// Threads: push, tryPush and pop from any thread, lock-free. push waits (yielding the
// processor) while the ring is full and logs one error line per queue the first time that
// happens; tryPush answers false instead.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "base/core/String.h"

namespace base::core {

class ConcurrentBoundedQueue
{
public:
    static constexpr uint32_t MIN_CAPACITY = 1024;
    // Index differences are compared as signed 32-bit numbers.
    static constexpr uint32_t MAX_CAPACITY = uint32_t(1) << 30;

    // Capacity max(1024, the smallest power of two >= requestedCapacity); name appears in
    // the overflow message. Throws InvalidArgumentException above MAX_CAPACITY slots and
    // BadAllocation when the system gives no memory for the ring.
    ConcurrentBoundedQueue(uint32_t requestedCapacity, const String& name);
    ~ConcurrentBoundedQueue();

    ConcurrentBoundedQueue(const ConcurrentBoundedQueue&) = delete;
    ConcurrentBoundedQueue& operator=(const ConcurrentBoundedQueue&) = delete;

    // Appends a non-null pointer; waits while the queue is full. Never fails.
    void push(void* pointer);
    // Appends a non-null pointer unless the queue is full; false (nothing changed) when full.
    bool tryPush(void* pointer);
    // Takes the oldest entry, or returns null when the queue is empty. An entry whose
    // producer has claimed its slot but is still storing it is waited for.
    void* pop();

    // Entries queued (writes claimed minus reads claimed); a snapshot while others work.
    uint32_t size() const;
    uint32_t capacity() const { return mCapacity; }
    const String& name() const { return mName; }
    // Whether the one-time overflow message was logged.
    bool overflowReported() const { return mOverflowReported.load(); }
    // The ring's memory (page-aligned, capacity() slots), for tests that ask how much of it the
    // system holds: where the system puts it, and which mappings it joins, is its own choice.
    const void* ringAddress() const { return mSlots; }
    size_t ringBytes() const { return size_t{mCapacity} * sizeof(Slot); }

private:
    // Plain fields reached through std::atomic_ref: the ring is zero-filled memory from the
    // system, which nothing has to construct (and so nothing writes before it is used).
    struct Slot
    {
        // The slot's sequence number minus its index (0 in a new ring).
        uint32_t relativeSequence;
        void* value;
    };

    bool push(void* pointer, bool waitWhileFull);
    uint32_t sequenceOf(uint32_t index) const;
    void setSequence(uint32_t index, uint32_t sequence);

    const uint32_t mCapacity;
    const uint32_t mMask;
    // Producers and consumers each get their own cache line.
    alignas(64) std::atomic<uint32_t> mReadIndex{0};
    alignas(64) std::atomic<uint32_t> mWriteIndex{0};
    alignas(64) Slot* const mSlots;
    const String mName;
    std::atomic<bool> mOverflowReported{false};
};

} // namespace base::core
