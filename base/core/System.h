#pragma once

// base::core::System: the process services of the base library.
//
// The standard streams (made once, never destroyed), environment variables, the clocks, a
// random generator per thread, crashes on request for the host's debug actions, and the
// system's error texts that end the failure messages of system calls.
//
// Clocks:
//   getTimeNanos(true)   wall clock in nanoseconds since 2009-04-22 19:24:48 UTC (negative
//                        before), the time stamps the host reports to the engine;
//   getTimeNanos(false)  monotonic nanoseconds with an arbitrary origin;
//   getTimeMillis()      wall clock in milliseconds since 1601-01-01 UTC, for time stamps
//                        that are only compared with each other (module release times,
//                        window show times, undo timing).
// Tests replace the clock source of all three (and of the logger) with setClockForTesting.
//
// Error texts: capture errno right at the failing call and pass it to getErrorText(code),
// which gives "text [code]"; getLastErrorText() describes the calling thread's errno as it
// is now, without the code.
//
// Threads: everything may be called from any thread. out() and err() are thread safe.

#include <cstdint>

#include "base/core/SmartPtr.h"
#include "base/core/String.h"

namespace base::core {

class InputStream;
class OutputStream;

class System
{
public:
    System() = delete;

    // Source of the clocks. Tests install one; production reads the system clocks.
    class ClockSource
    {
    public:
        virtual ~ClockSource() = default;
        // Wall-clock time in nanoseconds since 1970-01-01 00:00:00 UTC.
        virtual int64_t unixWallNanos() = 0;
        // A monotonic count of nanoseconds.
        virtual int64_t monotonicNanos() = 0;
    };
    // Replaces the clock source for the whole process (null restores the system clocks).
    // The caller keeps the source alive while installed. Not for production code.
    static void setClockForTesting(ClockSource* source);

    // The standard output and error streams: thread safe, buffered, flushed after every line.
    // Callers use the pointer without taking a reference.
    static OutputStream* out();
    static OutputStream* err();
    // The standard input stream (UTF-8 text, lines ended by code point 10).
    static InputStream* in();

    // The value of an environment variable; the empty String when it is unset or empty,
    // with *found telling whether a value was returned. Never throws.
    static String getEnv(const String& name, bool* found = nullptr);

    // See the header comment. Never fails.
    static int64_t getTimeNanos(bool wallClock);
    static int64_t getTimeMillis();

    // The next number of the calling thread's own Mersenne Twister (mt19937).
    static uint32_t nextRandom();

    // Ends the process: 0 fatal illegal state, 1 abort, 2 invalid memory access, 3 an
    // exception nobody catches, 4 an undefined instruction, others "Unknown crash
    // simulation mode". Never returns.
    [[noreturn]] static void simulateCrash(int32_t mode);

    // The system's text for an error code, then " [" code "]"; only the bracket part when
    // the system has no text for the code.
    static String getErrorText(int32_t code);
    // The text of the calling thread's current errno, or "No error" when it is 0.
    static String getLastErrorText();

    // Asks for a 1 ms system timer resolution. Linux timers are precise already: nothing.
    static void enableHighResolutionTimer();

    // Process-start preparations of the platform layer (on Linux: SIGPIPE ignored, so a
    // peer that goes away shows up as a write error instead of killing the process).
    // Called once by the application start-up, before other threads run; idempotent.
    static void prepareProcess();
};

} // namespace base::core
