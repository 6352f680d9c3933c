// Threads on pthreads. Thread ids are the kernel's thread ids (gettid), unique among live
// threads and comparable across the process like the designed 32-bit ids.

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "base/core/platform/ThreadBackend.h"

namespace base::core::platform {

namespace {

// A SCHED_FIFO level above ordinary desktop work but below the kernel's own real-time
// threads (which run at 50 and 99).
constexpr int REALTIME_LEVEL = 70;

std::atomic<int> injectedRealtimeRefusal{0};
std::atomic<int> realtimeRefusals{0};

static_assert(sizeof(pthread_t) <= sizeof(uint64_t), "pthread_t does not fit the handle field");

} // namespace

int createThread(void* (*entry)(void*), void* argument, uint64_t* handle)
{
    pthread_t thread;
    const int result = pthread_create(&thread, nullptr, entry, argument);
    if (result == 0)
        *handle = static_cast<uint64_t>(thread);
    return result;
}

int joinThread(uint64_t handle) { return pthread_join(static_cast<pthread_t>(handle), nullptr); }

int detachThread(uint64_t handle) { return pthread_detach(static_cast<pthread_t>(handle)); }

uint32_t currentThreadId() { return static_cast<uint32_t>(gettid()); }

void setCurrentThreadName(const char* utf8Name)
{
    // The kernel keeps 15 bytes plus the terminator; never cut a UTF-8 sequence in two.
    char shortName[16] = {};
    size_t length = utf8Name ? std::strlen(utf8Name) : 0;
    if (length > 15) {
        length = 15;
        while (length > 0 && (static_cast<unsigned char>(utf8Name[length]) & 0xC0) == 0x80)
            --length;
    }
    if (length > 0)
        std::memcpy(shortName, utf8Name, length);
    pthread_setname_np(pthread_self(), shortName);
}

void sleepMillis(int64_t millis)
{
    if (millis <= 0) {
        sched_yield();
        return;
    }
    timespec remaining{static_cast<time_t>(millis / 1000), static_cast<long>(millis % 1000) * 1000000L};
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

int setRealtimeScheduling()
{
    if (const int injected = injectedRealtimeRefusal.load())
        return injected;
    sched_param parameters{};
    parameters.sched_priority = REALTIME_LEVEL;
    return pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameters);
}

void setOrdinaryScheduling(int level)
{
    sched_param parameters{};
    const int policy = level <= -15 ? SCHED_IDLE : SCHED_OTHER;
    pthread_setschedparam(pthread_self(), policy, &parameters);
    if (policy == SCHED_OTHER) {
        // Windows levels count upwards, nice values downwards: below normal is nice 1.
        setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), -level);
    }
}

void injectRealtimeRefusalForTesting(int errorCode) { injectedRealtimeRefusal.store(errorCode); }

void resetRealtimeWarningForTesting() { realtimeRefusals.store(0); }

bool isFirstRealtimeRefusal() { return realtimeRefusals.fetch_add(1) == 0; }

} // namespace base::core::platform
