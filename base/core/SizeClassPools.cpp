#include "base/core/SizeClassPools.h"

#include <cstdlib>

#include "base/core/BadAllocation.h"
#include "base/core/ConcurrentFixedSizeAllocator.h"

namespace base::core {

namespace {

// Storage whose destructor never runs: the table must outlive every thread that may still
// release a block while the process exits. Constant-initialised, so it exists before any
// dynamic initialiser could use it.
union NeverDestroyedPools
{
    constexpr NeverDestroyedPools() : pools(nullptr) {}
    ~NeverDestroyedPools() {}
    SizeClassPools pools;
};

constinit NeverDestroyedPools shortLivedStorage;

void* heapBlock(size_t size)
{
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr)
        throw BadAllocation();
    return block;
}

} // namespace

SizeClassPools& shortLivedObjectPools = shortLivedStorage.pools;

SizeClassPools::~SizeClassPools()
{
    for (auto& entry : mPools)
        delete entry.exchange(nullptr);
}

int32_t SizeClassPools::sizeClassOf(size_t size)
{
    if (size > MAX_CLASS_SIZE)
        return -1;
    int32_t low = 0;
    int32_t high = CLASS_COUNT - 1;
    while (low < high) {
        const int32_t middle = (low + high) / 2;
        if ((size_t(8) << middle) >= size)
            high = middle;
        else
            low = middle + 1;
    }
    return low;
}

void SizeClassPools::setPool(int32_t elementSize, int32_t count)
{
    const int32_t sizeClass = elementSize > 0 ? sizeClassOf(static_cast<size_t>(elementSize)) : -1;
    if (sizeClass < 0)
        return;
    auto* allocator = new ConcurrentFixedSizeAllocator(mName.load(), elementSize, count, false);
    delete mPools[sizeClass].exchange(allocator);
}

ConcurrentFixedSizeAllocator* SizeClassPools::pool(int32_t sizeClass) const
{
    if (sizeClass < 0 || sizeClass >= CLASS_COUNT)
        return nullptr;
    return mPools[sizeClass].load(std::memory_order_acquire);
}

void* SizeClassPools::allocate(size_t size)
{
    ConcurrentFixedSizeAllocator* allocator = pool(sizeClassOf(size));
    // A pool installed with an element size below its class's upper bound cannot hold every
    // request of the class: those go to the heap (their release finds no owner and frees).
    if (allocator == nullptr || size > static_cast<size_t>(allocator->elementSize()))
        return heapBlock(size);
    return allocator->allocate();
}

void SizeClassPools::deallocate(void* pointer, size_t size)
{
    if (pointer == nullptr)
        return;
    ConcurrentFixedSizeAllocator* allocator = pool(sizeClassOf(size));
    if (allocator == nullptr) {
        std::free(pointer);
        return;
    }
    allocator->deallocate(pointer);
}

} // namespace base::core
