/*
 * A fixed-size pool: one aligned block is cut into count elements whose addresses wait in a
 * lock-free free queue. When expanded, a new pool is chained through mNext. allocate walks the
 * chain for a free element and falls back to malloc, and deallocate returns a pointer to the link
 * whose block contains it, else frees it. Each link that has a block registers with
 * MemExpanderRegistry and unregisters when destroyed, and destroying a link destroys the rest of
 * the chain.
 */
#include "base/core/ConcurrentFixedSizeAllocator.h"

#include <cstdlib>

#include "base/core/BadAllocation.h"
#include "base/core/Exception.h"
#include "base/core/Log.h"
#include "base/core/MemExpanderRegistry.h"
#include "base/core/StringBuilder.h"

namespace base::core {

namespace {

// Smallest power of two not below the element size, capped at 64: 24 gives 32, 100 gives 64.
size_t alignmentFor(int32_t elementSize)
{
    size_t alignment = 1;
    while (alignment < static_cast<size_t>(elementSize) && alignment < 64)
        alignment <<= 1;
    return alignment;
}

int32_t checkedPositive(int32_t value, const char* what)
{
    if (value <= 0)
        throw InvalidArgumentException(String(what));
    return value;
}

} // namespace

// The free queue's capacity is at least count (rounded up to a power of two), so pushing every
// element in allocateBlock never waits. A deferred pool has no block, and its allocations come
// from malloc.
ConcurrentFixedSizeAllocator::ConcurrentFixedSizeAllocator(const char* name, int32_t elementSize,
                                                           int32_t count, bool deferred)
    : mName(name), mElementSize(checkedPositive(elementSize, "Pool element size must be positive")),
      mCount(checkedPositive(count, "Pool block count must be positive")), mDeferred(deferred),
      mFreeQueue(static_cast<uint32_t>(count), name != nullptr ? String(name) : String())
{
    if (!mDeferred)
        allocateBlock();
}

ConcurrentFixedSizeAllocator::~ConcurrentFixedSizeAllocator()
{
    if (mBlockStart != nullptr) {
        MemExpanderRegistry::instance().remove(this);
        while (void* pointer = mFreeQueue.pop()) {
            if (!owns(pointer))
                std::free(pointer);
        }
        std::free(mBlockStart);
        mBlockStart = nullptr;
        mBlockEnd = nullptr;
    }
    // Deleting the next link runs its destructor, so the whole chain after this one is released.
    delete mNext.load();
}

void ConcurrentFixedSizeAllocator::allocateBlock()
{
    const size_t alignment = alignmentFor(mElementSize);
    size_t bytes = static_cast<size_t>(mElementSize) * static_cast<size_t>(mCount);
    // aligned_alloc wants a multiple of the alignment.
    bytes = (bytes + alignment - 1) / alignment * alignment;
    // For 24-byte elements and count 10, 240 bytes are rounded up to 256 for alignment 32;
    // mBlockEnd below still marks 240, so the padding is never owned.
    char* area = static_cast<char*>(std::aligned_alloc(alignment, bytes));
    if (area == nullptr)
        throw BadAllocation();
    mBlockStart = area;
    mBlockEnd = area + static_cast<size_t>(mElementSize) * static_cast<size_t>(mCount);
    for (int32_t i = 0; i < mCount; ++i)
        mFreeQueue.push(area + static_cast<size_t>(i) * static_cast<size_t>(mElementSize));
    MemExpanderRegistry::instance().add(this);
}

bool ConcurrentFixedSizeAllocator::owns(const void* pointer) const
{
    const char* address = static_cast<const char*>(pointer);
    return mBlockStart != nullptr && address >= mBlockStart && address < mBlockEnd;
}

void* ConcurrentFixedSizeAllocator::allocate()
{
    ConcurrentFixedSizeAllocator* link = this;
    for (;;) {
        if (void* block = link->mFreeQueue.pop())
            return block;
        ConcurrentFixedSizeAllocator* next = link->mNext.load(std::memory_order_acquire);
        if (next == nullptr)
            break;
        link = next;
    }
    // Every link is empty: the element comes from malloc and is later freed by deallocate, since
    // no block owns it.
    void* block = std::malloc(static_cast<size_t>(link->mElementSize));
    if (block == nullptr)
        throw BadAllocation();
    return block;
}

void ConcurrentFixedSizeAllocator::deallocate(void* pointer)
{
    if (pointer == nullptr)
        return;
    for (ConcurrentFixedSizeAllocator* link = this; link != nullptr;
         link = link->mNext.load(std::memory_order_acquire)) {
        if (link->owns(pointer)) {
            link->mFreeQueue.push(pointer);
            return;
        }
    }
    std::free(pointer);
}

ConcurrentFixedSizeAllocator* ConcurrentFixedSizeAllocator::expand()
{
    // Doubling stops where it would overflow the count.
    const int32_t newCount = mExpands == nullptr || mCount > 0x3FFFFFFF ? mCount : 2 * mCount;
    log(String(), LogSeverity::Trace, [&](StringBuilder& sb) {
        sb << "Expanding " << (mName != nullptr ? mName : "") << " " << mElementSize << " from " << mCount << " by " << newCount;
    });
    auto* expansion = new ConcurrentFixedSizeAllocator(mName, mElementSize, newCount, false);
    expansion->mExpands = this;
    mNext.store(expansion, std::memory_order_release);
    return expansion;
}

} // namespace base::core
