#pragma once

// base::core::AbstractMutex: the lock interface shared by Mutex and RecursiveMutex.
//
// Both locks may be taken again by the thread that holds them (each nested lock() needs
// its own unlock()); isRecursive() only tells which kind the caller asked for. Locks are
// embedded in the objects they guard and live and die with them; destroying a held lock is
// a caller error.
//
// Threads: every operation may be called from any thread. The names lock/tryLock/unlock
// keep std::lock_guard usable:  std::lock_guard<Mutex> guard(mutex);

namespace base::core {

class AbstractMutex
{
public:
    virtual ~AbstractMutex() = default;

    // Blocks until the calling thread holds the lock (at once when it holds it already).
    virtual void lock() = 0;
    // Takes the lock when that is possible without waiting; never blocks.
    virtual bool tryLock() = 0;
    // Releases one level of the caller's hold.
    virtual void unlock() = 0;
    virtual bool isRecursive() const = 0;

    // Spelling that std::unique_lock and std::scoped_lock expect.
    bool try_lock() { return tryLock(); }
};

} // namespace base::core
