#include "support/AllocationProbe.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

thread_local bool gArmed = false;
thread_local std::size_t gLargest = 0;
thread_local bool gCounting = false;
std::atomic<std::size_t> gCounted{0};

void* allocate(std::size_t size)
{
    if (gArmed && size > gLargest)
        gLargest = size;
    if (gCounting)
        gCounted.fetch_add(1);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size)
{
    return allocate(size);
}

void* operator new[](std::size_t size)
{
    return allocate(size);
}

// The nothrow forms too: otherwise they stay the library's or the sanitizer's, and code that
// allocates with them (std::stable_partition's buffer, or a plug-in loaded into this binary) and
// frees with the replaced delete above mixes two allocators.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void operator delete(void* pointer, const std::nothrow_t&) noexcept
{
    std::free(pointer);
}

void operator delete[](void* pointer, const std::nothrow_t&) noexcept
{
    std::free(pointer);
}

void operator delete(void* pointer) noexcept
{
    std::free(pointer);
}

void operator delete[](void* pointer) noexcept
{
    std::free(pointer);
}

void operator delete(void* pointer, std::size_t) noexcept
{
    std::free(pointer);
}

void operator delete[](void* pointer, std::size_t) noexcept
{
    std::free(pointer);
}

namespace wire_test {

AllocationProbe::AllocationProbe()
{
    gLargest = 0;
    gArmed = true;
}

AllocationProbe::~AllocationProbe()
{
    gArmed = false;
}

std::size_t AllocationProbe::largestRequest() const
{
    return gLargest;
}

void AllocationProbe::countAllocationsOnThisThread()
{
    gCounting = true;
}

std::size_t AllocationProbe::countedAllocations()
{
    return gCounted.load();
}

}  // namespace wire_test
