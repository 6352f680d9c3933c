#include "base/core/MemExpanderRegistry.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <new>

#include "base/core/ConcurrentFixedSizeAllocator.h"
#include "base/core/MemExpanderThread.h"
#include "base/core/Thread.h"

namespace base::core {

namespace {

// Below this share of free blocks the newest link of a chain gets an expansion.
constexpr double EXPAND_BELOW_FREE_SHARE = 0.1;

alignas(MemExpanderRegistry) unsigned char registryStorage[sizeof(MemExpanderRegistry)];

} // namespace

MemExpanderRegistry& MemExpanderRegistry::instance()
{
    // Made on first use and never destroyed: allocators may be released by other threads
    // while the process exits.
    static MemExpanderRegistry* const registry = new (registryStorage) MemExpanderRegistry();
    return *registry;
}

MemExpanderRegistry::MemExpanderRegistry()
{
    mAllocators.reserve(64);
    std::atexit([] { instance().shutDownAtExit(); });
}

void MemExpanderRegistry::shutDownAtExit()
{
    std::lock_guard<RecursiveMutex> guard(mMutex);
    mShuttingDown = true;
    if (!mThread.isNull()) {
        mThread->requestStop();
        mThread->join();
    }
}

void MemExpanderRegistry::add(ConcurrentFixedSizeAllocator* allocator)
{
    std::lock_guard<RecursiveMutex> guard(mMutex);
    mAllocators.push_back(allocator);
    if (mAllocators.size() == 1 && !mShuttingDown) {
        // Waits until a previous expander thread has been joined.
        mThreadPermit.acquire();
        mThread = SmartPtr<MemExpanderThread>(new MemExpanderThread());
        mThread->start();
    }
}

void MemExpanderRegistry::remove(ConcurrentFixedSizeAllocator* allocator)
{
    SmartPtr<MemExpanderThread> stopped;
    {
        std::lock_guard<RecursiveMutex> guard(mMutex);
        if (mShuttingDown)
            return;
        auto found = std::find(mAllocators.begin(), mAllocators.end(), allocator);
        if (found == mAllocators.end())
            return;
        mAllocators.erase(found);
        if (!mAllocators.empty() || mThread.isNull())
            return;
        stopped = mThread;
        mThread.reset();
        stopped->requestStop();
    }
    // Joined outside the lock: the expander may be waiting to try it. Removal on the
    // expander thread itself (an expansion being destroyed there) cannot join.
    stopped->join();
    stopped.reset();
    mThreadPermit.release(1);
}

size_t MemExpanderRegistry::registeredCount()
{
    std::lock_guard<RecursiveMutex> guard(mMutex);
    return mAllocators.size();
}

bool MemExpanderRegistry::isRegistered(const ConcurrentFixedSizeAllocator* allocator)
{
    std::lock_guard<RecursiveMutex> guard(mMutex);
    return std::find(mAllocators.begin(), mAllocators.end(), allocator) != mAllocators.end();
}

bool MemExpanderRegistry::expandPass()
{
    if (!mMutex.tryLock())
        return false;
    std::lock_guard<RecursiveMutex> guard(mMutex, std::adopt_lock);
    size_t index = 0;
    while (index < mAllocators.size()) {
        ConcurrentFixedSizeAllocator* allocator = mAllocators[index];
        const double freeShare = static_cast<double>(allocator->freeCount()) / allocator->count();
        if (freeShare < EXPAND_BELOW_FREE_SHARE) {
            // The expansion registers itself at the end of the vector; the old link leaves
            // it, and the scan goes on at the same position.
            allocator->expand();
            mAllocators.erase(mAllocators.begin() + static_cast<std::ptrdiff_t>(index));
            continue;
        }
        ++index;
    }
    return true;
}

} // namespace base::core
