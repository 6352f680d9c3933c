#pragma once

// base::core::MemExpanderRegistry: the allocators that the "MemExpander" thread watches.
//
// Every ConcurrentFixedSizeAllocator with a block area registers here (only the newest link
// of each chain stays registered). The first registration starts a MemExpanderThread; when
// the last allocator leaves, the thread is stopped and joined. A semaphore with one permit
// makes sure a new expander thread never starts before the previous one has ended.
//
// One registry per process, made on first use and never destroyed; at process exit its
// expander thread is stopped and joined, and later removals leave the registry alone.
//
// Threads: add and remove from any thread (they take the recursive registry lock; the
// expander's own registrations arrive while it holds that lock). The expander thread only
// ever try-locks.

#include <vector>

#include "base/core/RecursiveMutex.h"
#include "base/core/Semaphore.h"
#include "base/core/SmartPtr.h"

namespace base::core {

class ConcurrentFixedSizeAllocator;
class MemExpanderThread;

class MemExpanderRegistry
{
public:
    static MemExpanderRegistry& instance();

    void add(ConcurrentFixedSizeAllocator* allocator);
    void remove(ConcurrentFixedSizeAllocator* allocator);

    // Registered allocators right now (for tests and reports).
    size_t registeredCount();
    bool isRegistered(const ConcurrentFixedSizeAllocator* allocator);

    // The registry's lock. While another thread holds it, the expander skips its passes.
    RecursiveMutex& mutex() { return mMutex; }

    // One pass of the expander: expands every registered allocator below 10 % free. Returns
    // false without doing anything when the lock is busy.
    bool expandPass();

private:
    MemExpanderRegistry();
    ~MemExpanderRegistry() = delete; // never destroyed

    void shutDownAtExit();

    RecursiveMutex mMutex;
    std::vector<ConcurrentFixedSizeAllocator*> mAllocators;
    SmartPtr<MemExpanderThread> mThread;
    bool mShuttingDown = false;
    Semaphore mThreadPermit{1};
};

} // namespace base::core
