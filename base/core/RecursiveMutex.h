#pragma once

// base::core::RecursiveMutex: a lock that its owner may take several times; each lock()
// needs a matching unlock(). Used where a holder calls back into code that locks again
// (the standard streams, the pool expander's registry, the assertions file).
//
// Threads: any thread; not copyable.

#include <cstdint>

#include "base/core/AbstractMutex.h"

namespace base::core {

class RecursiveMutex final : public AbstractMutex
{
public:
    RecursiveMutex();
    ~RecursiveMutex() override;

    RecursiveMutex(const RecursiveMutex&) = delete;
    RecursiveMutex& operator=(const RecursiveMutex&) = delete;

    void lock() override;
    bool tryLock() override;
    void unlock() override;
    bool isRecursive() const override { return true; }

private:
    alignas(16) unsigned char mNative[64];
};

} // namespace base::core
