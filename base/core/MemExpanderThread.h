#pragma once

// base::core::MemExpanderThread: the "MemExpander" thread that grows the fixed-size pools.
//
// Every millisecond it tries the registry's lock without waiting and, when it gets it,
// chains more capacity to every registered allocator whose free blocks fell below 10 %.
// Made and owned by MemExpanderRegistry; runs until its stop flag is set.
//
// Threads: requestStop from any thread; run on the thread itself.

#include <atomic>

#include "base/core/Thread.h"

namespace base::core {

class MemExpanderThread final : public Thread
{
public:
    MemExpanderThread();

    void requestStop() { mStop.store(true); }

protected:
    void run() override;

private:
    std::atomic<bool> mStop{false};
};

} // namespace base::core
