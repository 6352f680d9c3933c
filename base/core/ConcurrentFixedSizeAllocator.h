#pragma once

// base::core::ConcurrentFixedSizeAllocator: a lock-free pool of blocks of one size.
//
// The allocator owns one block area of elementSize x count bytes (aligned to min(64, the
// next power of two of elementSize)) and keeps its free blocks in a ConcurrentBoundedQueue.
// Allocators of one size form a chain: the "MemExpander" thread (MemExpanderRegistry) adds
// an expansion to the newest link when its free blocks fall below 10 %, first of the same
// count, then doubling (n, n, 2n, 4n, ...). Allocation drains the chain from the first link;
// when every link is empty it falls back to malloc. A block always returns to the link
// whose area holds it; anything else goes back to free.
//
// A deferred allocator gets no block area: every allocation is a malloc, every release a
// free, and it is never registered with the expander.
//
// Ownership: the first link owns the whole chain; destroying it destroys the expansions.
// Threads: allocate and deallocate from any thread without locks or system calls on the
// pooled path; expand only on the expander thread.

#include <atomic>
#include <cstdint>

#include "base/core/ConcurrentBoundedQueue.h"

namespace base::core {

class ConcurrentFixedSizeAllocator
{
public:
    // name must outlive the allocator (it is shared with the expansions). Throws
    // InvalidArgumentException when elementSize or count is not positive.
    ConcurrentFixedSizeAllocator(const char* name, int32_t elementSize, int32_t count,
                                 bool deferred);
    ~ConcurrentFixedSizeAllocator();

    ConcurrentFixedSizeAllocator(const ConcurrentFixedSizeAllocator&) = delete;
    ConcurrentFixedSizeAllocator& operator=(const ConcurrentFixedSizeAllocator&) = delete;

    // A block of elementSize bytes from the chain, or from malloc when the chain is empty.
    // Throws std::bad_alloc ("bad allocation") when malloc fails.
    void* allocate();
    // Gives a block back to the link that owns it, or to free. Null does nothing.
    void deallocate(void* pointer);

    // Chains one more allocator behind this one (expander thread only, under the
    // registry's lock) and returns it.
    ConcurrentFixedSizeAllocator* expand();

    const char* name() const { return mName; }
    int32_t elementSize() const { return mElementSize; }
    int32_t count() const { return mCount; }
    bool isDeferred() const { return mDeferred; }
    // Free blocks in this link alone.
    uint32_t freeCount() const { return mFreeQueue.size(); }
    bool owns(const void* pointer) const;
    ConcurrentFixedSizeAllocator* next() const { return mNext.load(); }
    ConcurrentFixedSizeAllocator* expands() const { return mExpands; }

private:
    // Creates the block area, queues its blocks in address order and registers this link.
    void allocateBlock();

    const char* const mName;
    const int32_t mElementSize;
    const int32_t mCount;
    const bool mDeferred;
    ConcurrentBoundedQueue mFreeQueue;
    char* mBlockStart = nullptr;
    char* mBlockEnd = nullptr;
    ConcurrentFixedSizeAllocator* mExpands = nullptr;
    std::atomic<ConcurrentFixedSizeAllocator*> mNext{nullptr};
};

} // namespace base::core
