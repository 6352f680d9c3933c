#pragma once

// base::core::Mutex: the base library's ordinary lock.
//
// It is re-entrant for its owner just like RecursiveMutex (the designed platform lock counts
// nested entries, and callers rely on that); it only answers false to isRecursive(). The
// operating-system lock lives inside the object, so a Mutex costs no allocation.
//
// Threads: any thread; copying and moving make no sense for a lock and are deleted.

#include <cstdint>

#include "base/core/AbstractMutex.h"

namespace base::core {

class Mutex final : public AbstractMutex
{
public:
    Mutex();
    ~Mutex() override;

    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock() override;
    bool tryLock() override;
    void unlock() override;
    bool isRecursive() const override { return false; }

private:
    // Room for the platform lock; the backend checks at compile time that it fits.
    alignas(16) unsigned char mNative[64];
};

} // namespace base::core
