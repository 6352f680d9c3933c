#include "base/core/ConcurrentBoundedQueue.h"

#include <thread>

#include "base/core/BadAllocation.h"
#include "base/core/Exception.h"
#include "base/core/Log.h"
#include "base/core/StringBuilder.h"
#include "base/core/platform/SystemBackend.h"

namespace base::core {

namespace {

uint32_t capacityFor(uint32_t requested)
{
    if (requested > ConcurrentBoundedQueue::MAX_CAPACITY)
        throw InvalidArgumentException(String("Queue capacity too large"));
    uint32_t capacity = ConcurrentBoundedQueue::MIN_CAPACITY;
    while (capacity < requested)
        capacity <<= 1;
    return capacity;
}

void* mapRing(uint32_t capacity, size_t slotSize)
{
    void* ring = platform::mapZeroedPages(size_t{capacity} * slotSize);
    if (ring == nullptr)
        throw BadAllocation();
    return ring;
}

} // namespace

// The indexes use sequentially consistent operations: the full and empty checks compare one
// index with the other, and must not judge by an outdated value (on x86 this costs nothing,
// the claims are locked instructions anyway).
//
// Slot protocol: a slot at position p (its lap index, wrapping modulo 2^32) holds
// sequence == p while it waits for the producer of p, and sequence == p + 1 once that
// producer stored its value and the consumer of p may take it. The consumer then sets it to
// p + capacity, the position of the next lap's producer. Comparing signed differences keeps
// this right across the wrap of the 32-bit indexes.
//
// A slot stores its sequence minus its index, so slot i of a new ring (all zeros) reads i:
// waiting for the first lap's producer of position i.
ConcurrentBoundedQueue::ConcurrentBoundedQueue(uint32_t requestedCapacity, const String& name)
    : mCapacity(capacityFor(requestedCapacity)), mMask(mCapacity - 1),
      mSlots(static_cast<Slot*>(mapRing(mCapacity, sizeof(Slot)))), mName(name)
{
}

ConcurrentBoundedQueue::~ConcurrentBoundedQueue()
{
    platform::unmapZeroedPages(mSlots, size_t{mCapacity} * sizeof(Slot));
}

uint32_t ConcurrentBoundedQueue::sequenceOf(uint32_t index) const
{
    return std::atomic_ref<uint32_t>(mSlots[index].relativeSequence)
               .load(std::memory_order_acquire) + index;
}

void ConcurrentBoundedQueue::setSequence(uint32_t index, uint32_t sequence)
{
    std::atomic_ref<uint32_t>(mSlots[index].relativeSequence)
        .store(sequence - index, std::memory_order_release);
}

void ConcurrentBoundedQueue::push(void* pointer)
{
    push(pointer, true);
}

bool ConcurrentBoundedQueue::tryPush(void* pointer)
{
    return push(pointer, false);
}

bool ConcurrentBoundedQueue::push(void* pointer, bool waitWhileFull)
{
    uint32_t position = mWriteIndex.load();
    for (;;) {
        const uint32_t index = position & mMask;
        const uint32_t sequence = sequenceOf(index);
        const int32_t difference = static_cast<int32_t>(sequence - position);
        if (difference == 0) {
            if (mWriteIndex.compare_exchange_weak(position, position + 1)) {
                std::atomic_ref<void*>(mSlots[index].value).store(pointer, std::memory_order_relaxed);
                setSequence(index, position + 1);
                return true;
            }
            // position now holds the current write index: try again there.
        } else if (difference < 0) {
            // The slot still belongs to the previous lap. Either the ring is full, or its
            // consumer has claimed it but not yet handed it back (then the read index has
            // moved on already): only the first is an overflow worth reporting.
            // Signed: position may be outdated by now and the read index already past it.
            const int32_t queued = static_cast<int32_t>(position - mReadIndex.load());
            const bool full = queued >= static_cast<int32_t>(mCapacity);
            if (full && !waitWhileFull)
                return false;
            if (full && !mOverflowReported.exchange(true)) {
                StringBuilder message;
                message << "Queue " << mName << " overflow (capacity = " << mCapacity << ")";
                logError(message.toString());
            }
            std::this_thread::yield();
            position = mWriteIndex.load();
        } else {
            position = mWriteIndex.load();
        }
    }
}

void* ConcurrentBoundedQueue::pop()
{
    uint32_t position = mReadIndex.load();
    for (;;) {
        const uint32_t index = position & mMask;
        const uint32_t sequence = sequenceOf(index);
        const int32_t difference = static_cast<int32_t>(sequence - (position + 1));
        if (difference == 0) {
            if (mReadIndex.compare_exchange_weak(position, position + 1)) {
                void* value = std::atomic_ref<void*>(mSlots[index].value).load(std::memory_order_relaxed);
                setSequence(index, position + mCapacity);
                return value;
            }
        } else if (difference < 0) {
            // Nothing stored at the read position yet. Empty only when no producer has
            // claimed it; otherwise its producer is still storing, and the entries claimed
            // after it must not look absent (a woken worker would miss its task).
            if (mWriteIndex.load() == position)
                return nullptr;
            std::this_thread::yield();
            position = mReadIndex.load();
        } else {
            position = mReadIndex.load();
        }
    }
}

uint32_t ConcurrentBoundedQueue::size() const
{
    const uint32_t read = mReadIndex.load();
    const uint32_t write = mWriteIndex.load();
    const uint32_t difference = write - read;
    // The two loads are not one snapshot; a consumer may overtake between them.
    return static_cast<int32_t>(difference) < 0 ? 0 : (difference > mCapacity ? mCapacity : difference);
}

} // namespace base::core
