// System services on Linux: clock_gettime clocks, localtime_r, getenv, strerror_r, anonymous
// pages.

#include <signal.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base/core/platform/SystemBackend.h"

namespace base::core::platform {

void* mapZeroedPages(size_t size)
{
    // Anonymous private pages read as zero and take memory only when first written.
    void* address = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return address == MAP_FAILED ? nullptr : address;
}

void unmapZeroedPages(void* address, size_t size)
{
    if (address != nullptr)
        munmap(address, size);
}

int64_t readUnixWallNanos()
{
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

int64_t readMonotonicNanos()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

bool toLocalCalendarTime(int64_t unixSeconds, std::tm* calendar)
{
    const time_t seconds = static_cast<time_t>(unixSeconds);
    return localtime_r(&seconds, calendar) != nullptr;
}

bool readEnvironmentVariable(const std::string& utf8Name, std::string* value)
{
    const char* found = std::getenv(utf8Name.c_str());
    if (found == nullptr)
        return false;
    *value = found;
    return true;
}

std::string errorMessage(int code)
{
    // strerrordesc_np answers null for codes without a message, where strerror_r would
    // make up an "Unknown error" text.
    if (strerrordesc_np(code) == nullptr)
        return std::string();
    char buffer[256];
    // The GNU strerror_r may return its own static text instead of filling the buffer.
    const char* text = strerror_r(code, buffer, sizeof(buffer));
    return text != nullptr ? std::string(text) : std::string();
}

int lastErrorCode() { return errno; }

void prepareProcess()
{
    struct sigaction ignore;
    std::memset(&ignore, 0, sizeof(ignore));
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
}

void executeIllegalInstruction() { __builtin_trap(); }

} // namespace base::core::platform
