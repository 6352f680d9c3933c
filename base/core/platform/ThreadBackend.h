#pragma once

// The operating-system side of Thread, implemented once per platform
// (platform/posix/PosixThreadBackend.cpp). Only Thread.cpp and tests use it.

#include <cstdint>

namespace base::core::platform {

// Creates a thread running entry(argument); stores its handle. Returns 0 or the error code.
int createThread(void* (*entry)(void*), void* argument, uint64_t* handle);
// Waits for the thread to end and releases its handle.
int joinThread(uint64_t handle);
// Releases the handle without waiting.
int detachThread(uint64_t handle);

uint32_t currentThreadId();
// Names the calling thread; the platform keeps at most its first 15 bytes, cut on a UTF-8
// character boundary.
void setCurrentThreadName(const char* utf8Name);
void sleepMillis(int64_t millis);

// Puts the calling thread into the real-time class. Returns 0 or the error code of the
// refusal.
int setRealtimeScheduling();
// Puts the calling thread into the ordinary class with a relative level: 2 highest (the
// fallback of a refused real-time request), 0 normal, -1 below normal, -2 lowest, -15 idle. Best effort: raising a lowered level needs
// privileges the process may not have.
void setOrdinaryScheduling(int level);

// Test seams: makes every real-time request fail with errorCode (0 stops it), and forgets
// that the one-time refusal warning was written.
void injectRealtimeRefusalForTesting(int errorCode);
void resetRealtimeWarningForTesting();
// Counts a refusal; true for the first one in the process (or since the reset).
bool isFirstRealtimeRefusal();

} // namespace base::core::platform
