#pragma once

// base::core::SizeClassPools: picks a fixed-size pool by the size of a request.
//
// Twelve size classes i = 0..11 hold blocks of up to 8 << i bytes (8 .. 16384). A class may
// have a pool (a ConcurrentFixedSizeAllocator chain); requests of a class without a pool,
// above 16384 bytes, or of an empty pool come from malloc. Used as the class operator new
// and sized operator delete of Object families: the release passes the same size, so it
// finds the same class.
//
// The process-wide tables (shortLivedObjectPools, Object's own) are never destroyed: other
// threads may still release blocks while the process exits.
//
// Threads: allocate and deallocate from any thread, lock-free. setPool and setName belong
// to start-up, before any block of the class is in use.

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace base::core {

class ConcurrentFixedSizeAllocator;

class SizeClassPools
{
public:
    static constexpr int32_t CLASS_COUNT = 12;
    static constexpr size_t MAX_CLASS_SIZE = size_t(8) << (CLASS_COUNT - 1);

    constexpr explicit SizeClassPools(const char* name = nullptr) noexcept : mName(name) {}
    // Destroys the pools with their chains (tables made by tests; the process-wide ones are
    // never destroyed).
    ~SizeClassPools();

    SizeClassPools(const SizeClassPools&) = delete;
    SizeClassPools& operator=(const SizeClassPools&) = delete;

    // The class of a byte count: the smallest i with 8 << i >= size; -1 above 16384.
    static int32_t sizeClassOf(size_t size);

    // Gives the class of elementSize a new pool of count blocks of exactly elementSize
    // bytes, named after the table, and destroys the pool that was there.
    void setPool(int32_t elementSize, int32_t count);
    void setName(const char* name) { mName.store(name); }
    const char* name() const { return mName.load(); }
    // The first allocator of a class, or null.
    ConcurrentFixedSizeAllocator* pool(int32_t sizeClass) const;

    // Throws std::bad_alloc ("bad allocation") when the heap fallback fails.
    void* allocate(size_t size);
    void deallocate(void* pointer, size_t size);

private:
    std::atomic<const char*> mName;
    std::atomic<ConcurrentFixedSizeAllocator*> mPools[CLASS_COUNT]{};
};

// The pools of the host's short-lived actions (requests, composite requests, function
// actions). Empty before main; the host names it and installs its pools first thing in main.
extern SizeClassPools& shortLivedObjectPools;

} // namespace base::core
