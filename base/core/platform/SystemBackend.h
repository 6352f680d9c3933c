#pragma once

// The operating-system side of System and the logger, implemented once per platform
// (platform/posix/PosixSystemBackend.cpp). Only System.cpp, Log.cpp and tests use it.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

namespace base::core::platform {

// Nanoseconds since 1970-01-01 UTC of the system's wall clock.
int64_t readUnixWallNanos();
// Nanoseconds of the system's monotonic clock (arbitrary origin).
int64_t readMonotonicNanos();

// Local calendar time of a count of seconds since 1970-01-01 UTC; false when the platform
// cannot convert it.
bool toLocalCalendarTime(int64_t unixSeconds, std::tm* calendar);

// The raw bytes of an environment variable; false when it is unset.
bool readEnvironmentVariable(const std::string& utf8Name, std::string* value);

// The system's message for an error code; empty when the system has none.
std::string errorMessage(int code);
// The calling thread's last error code (errno).
int lastErrorCode();

// Ignores the signals that would end the process on a vanished peer (SIGPIPE).
void prepareProcess();

// size bytes of zero-filled memory straight from the system, aligned to a page and not touched
// here: a page holds memory only once it is written. Null when the system refuses.
void* mapZeroedPages(size_t size);
// Gives back what mapZeroedPages answered for the same size.
void unmapZeroedPages(void* address, size_t size);

// Executes an instruction the processor does not know.
[[noreturn]] void executeIllegalInstruction();

} // namespace base::core::platform

namespace base::core::detail {

// Nanoseconds since 1970-01-01 UTC from the process's clock source (the system clock, or the
// one a test installed through System::setClockForTesting). Defined in System.cpp; the
// logger reads its time stamps here so that tests can fix them.
int64_t currentUnixWallNanos();

} // namespace base::core::detail
