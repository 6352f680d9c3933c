// Semaphore over an unnamed POSIX semaphore. Timed waits use sem_clockwait on
// CLOCK_MONOTONIC, so a change of the wall clock does not change a time-out.

#include <semaphore.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <ctime>
#include <new>

#include "base/core/Debug.h"
#include "base/core/Exception.h"
#include "base/core/Log.h"
#include "base/core/Semaphore.h"
#include "base/core/StringBuilder.h"
#include "base/core/System.h"

namespace base::core {

namespace {

static_assert(sizeof(sem_t) <= 32 && alignof(sem_t) <= 16, "the Semaphore storage is too small");
static_assert(SEM_VALUE_MAX >= Semaphore::MAX_COUNT, "the platform semaphore cannot count far enough");

sem_t* native(unsigned char* storage) { return std::launder(reinterpret_cast<sem_t*>(storage)); }

// Below this many permits a refused release means lost wake-ups: the process cannot go on.
constexpr int32_t FATAL_RELEASE_LIMIT = 1024;

std::atomic<bool> releaseFailureLogged{false};

} // namespace

Semaphore::Semaphore(int32_t initialCount)
{
    auto* semaphore = new (mNative) sem_t;
    if (initialCount < 0 || sem_init(semaphore, 0, static_cast<unsigned>(initialCount)) != 0)
        throw IOException(String("Could not initialize semaphore"));
}

Semaphore::~Semaphore() { sem_destroy(native(mNative)); }

void Semaphore::acquire()
{
    while (sem_wait(native(mNative)) != 0 && errno == EINTR) {
    }
}

bool Semaphore::acquire(uint32_t timeoutMillis)
{
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += static_cast<time_t>(timeoutMillis / 1000);
    deadline.tv_nsec += static_cast<long>(timeoutMillis % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    for (;;) {
        if (sem_clockwait(native(mNative), CLOCK_MONOTONIC, &deadline) == 0)
            return true;
        if (errno != EINTR)
            return false; // ETIMEDOUT
    }
}

void Semaphore::release(int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        if (sem_post(native(mNative)) == 0)
            continue;
        const int error = errno;
        int previous = 0;
        sem_getvalue(native(mNative), &previous);
        errno = error;
        StringBuilder text;
        text << "failed to release semaphore with previous count: " << static_cast<int32_t>(previous)
             << ", system error: " << System::getLastErrorText();
        if (previous < FATAL_RELEASE_LIMIT)
            fatalState(text.toString(), "base/core/Thread", 1725);
        if (!releaseFailureLogged.exchange(true))
            logError(text.toString());
        return;
    }
}

} // namespace base::core
