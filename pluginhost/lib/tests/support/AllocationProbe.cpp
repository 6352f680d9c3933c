/*
 * Replaces the global operator new and delete families with malloc/free versions so that a probe
 * can record the largest request made on its thread while it is alive. The flag and the running
 * maximum are thread-local, so each thread's probe sees only that thread's requests. Construction
 * resets the maximum and arms the counting, and destruction disarms it. The nothrow forms go
 * through the same allocate path, so every block handed to free() came from malloc.
 */
#include "support/AllocationProbe.h"

#include <cstdlib>
#include <new>

namespace {

// Thread-local state: requests on other threads never raise a probe's maximum, and a probe armed
// on one thread does not arm the others.
thread_local bool gArmed = false;
thread_local std::size_t gLargest = 0;

void* allocate(std::size_t size)
{
    // The size is recorded before malloc runs, so a request that fails still counts as the largest
    // one seen.
    if (gArmed && size > gLargest)
        gLargest = size;
    // malloc(0) may return null, so a zero-size new asks for 1 byte instead and does not throw.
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

// The nothrow forms too: the library's own would allocate with its operator new while the
// replaced operator delete frees with free() (std::stable_partition's buffer takes this path).
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    // Turns the bad_alloc from allocate into the null result that the nothrow form must give.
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
    // The maximum is reset before arming, so largestRequest covers only requests made after this
    // probe was constructed.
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

}  // namespace wire_test
