#pragma once

// CountedThreadPool: the host's plug-in thread pool ("PluginsThreadPool") behind a counted
// reference. Switching the real-time mode replaces the host's pool while an audio thread may
// still run a plug-in's tasks on the old one; whoever runs tasks holds a reference, so the old
// pool lives until that run has left it.
//
// Ownership: counted (SmartPtr). PluginHost holds the current pool and keeps replaced ones until
// nobody else holds them, so the last release (which stops and joins the pool's threads) happens
// on the main thread, never on an audio thread.
// Threads: any thread may hold a reference and use the pool.

#include <cstdint>

#include "base/core/RefCountable.h"
#include "base/core/String.h"
#include "base/core/ThreadPool.h"

class CountedThreadPool : public base::core::RefCountable
{
public:
    CountedThreadPool(const base::core::String& name, int32_t threadCount,
                      base::core::ThreadPriority priority)
        : mPool(name, threadCount, priority)
    {
    }

    base::core::ThreadPool& pool() { return mPool; }

private:
    base::core::ThreadPool mPool;
};
