// Semaphore over an unnamed POSIX semaphore plus the count of units being released. Timed
// waits use sem_clockwait on CLOCK_MONOTONIC, so a change of the wall clock does not change a
// time-out.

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

// A release of several units posts them one by one, and sem_post refuses a unit only at
// SEM_VALUE_MAX: without a check first, a refused release would keep the units posted
// before the refusal. Each release therefore reserves its units in `releasing` and then
// checks that the value plus every reservation still fits. Waiters only lower the value,
// so an admitted release can never be refused part-way: of two releases that post at the
// same time, the later one to reserve has counted the other's units. Near the limit two
// concurrent releases may both be refused where one of them would have fitted; that is
// the safe side.
struct NativeSemaphore {
    sem_t semaphore;
    std::atomic<int64_t> releasing{0};
};

static_assert(sizeof(NativeSemaphore) <= 48 && alignof(NativeSemaphore) <= 16,
              "the Semaphore storage is too small");
static_assert(SEM_VALUE_MAX >= Semaphore::MAX_COUNT, "the platform semaphore cannot count far enough");
static_assert(std::atomic<int64_t>::is_always_lock_free, "release must not take a lock");

NativeSemaphore* native(unsigned char* storage)
{
    return std::launder(reinterpret_cast<NativeSemaphore*>(storage));
}

// Below this many permits a refused release means lost wake-ups: the process cannot go on.
constexpr int32_t FATAL_RELEASE_LIMIT = 1024;

std::atomic<bool> releaseFailureLogged{false};

void reportRefusedRelease(int32_t previous, int error)
{
    errno = error;
    StringBuilder text;
    text << "failed to release semaphore with previous count: " << previous
         << ", system error: " << System::getLastErrorText();
    if (previous < FATAL_RELEASE_LIMIT)
        fatalState(text.toString(), "base/core/Thread", 1725);
    if (!releaseFailureLogged.exchange(true))
        logError(text.toString());
}

} // namespace

Semaphore::Semaphore(int32_t initialCount)
{
    auto* state = new (mNative) NativeSemaphore;
    if (initialCount < 0 || sem_init(&state->semaphore, 0, static_cast<unsigned>(initialCount)) != 0)
        throw IOException(String("Could not initialize semaphore"));
}

Semaphore::~Semaphore()
{
    NativeSemaphore* state = native(mNative);
    sem_destroy(&state->semaphore);
    state->~NativeSemaphore();
}

void Semaphore::acquire()
{
    while (sem_wait(&native(mNative)->semaphore) != 0 && errno == EINTR) {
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
        if (sem_clockwait(&native(mNative)->semaphore, CLOCK_MONOTONIC, &deadline) == 0)
            return true;
        if (errno != EINTR)
            return false; // ETIMEDOUT
    }
}

void Semaphore::release(int32_t count)
{
    if (count <= 0)
        return;
    NativeSemaphore* state = native(mNative);
    // Reserve first, then read the value: a release that finished in between is either
    // in the value or still reserved.
    const int64_t reserved = state->releasing.fetch_add(count) + count;
    int value = 0;
    if (sem_getvalue(&state->semaphore, &value) != 0) {
        const int error = errno;
        state->releasing.fetch_sub(count);
        reportRefusedRelease(0, error);
        return;
    }
    if (static_cast<int64_t>(value) + reserved > static_cast<int64_t>(SEM_VALUE_MAX)) {
        state->releasing.fetch_sub(count);
        reportRefusedRelease(value, EOVERFLOW);
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        // Cannot overflow after the check above; EINVAL would mean a destroyed semaphore.
        if (sem_post(&state->semaphore) != 0) {
            const int error = errno;
            state->releasing.fetch_sub(count);
            reportRefusedRelease(value, error);
            return;
        }
    }
    state->releasing.fetch_sub(count);
}

} // namespace base::core
