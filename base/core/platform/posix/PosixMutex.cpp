// Both lock classes are recursive pthread mutexes: the designed platform lock counts nested
// entries by its owner, and callers rely on taking either kind again.

#include <pthread.h>

#include <cstdlib>
#include <new>

#include "base/core/Mutex.h"
#include "base/core/RecursiveMutex.h"

namespace base::core {

namespace {

static_assert(sizeof(pthread_mutex_t) <= 64 && alignof(pthread_mutex_t) <= 16,
              "the lock storage of Mutex and RecursiveMutex is too small");

pthread_mutex_t* initRecursive(unsigned char* storage)
{
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    auto* mutex = new (storage) pthread_mutex_t;
    const int result = pthread_mutex_init(mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
    // Only resource exhaustion makes this fail; a lock that does not exist cannot be used.
    if (result != 0)
        std::abort();
    return mutex;
}

pthread_mutex_t* native(unsigned char* storage)
{
    return std::launder(reinterpret_cast<pthread_mutex_t*>(storage));
}

} // namespace

Mutex::Mutex() { initRecursive(mNative); }
Mutex::~Mutex() { pthread_mutex_destroy(native(mNative)); }
void Mutex::lock() { pthread_mutex_lock(native(mNative)); }
bool Mutex::tryLock() { return pthread_mutex_trylock(native(mNative)) == 0; }
void Mutex::unlock() { pthread_mutex_unlock(native(mNative)); }

RecursiveMutex::RecursiveMutex() { initRecursive(mNative); }
RecursiveMutex::~RecursiveMutex() { pthread_mutex_destroy(native(mNative)); }
void RecursiveMutex::lock() { pthread_mutex_lock(native(mNative)); }
bool RecursiveMutex::tryLock() { return pthread_mutex_trylock(native(mNative)) == 0; }
void RecursiveMutex::unlock() { pthread_mutex_unlock(native(mNative)); }

} // namespace base::core
