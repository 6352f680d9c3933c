#include "base/core/System.h"

#include <atomic>
#include <chrono>
#include <optional>
#include <random>

#include "base/core/BufferedOutputStream.h"
#include "base/core/Debug.h"
#include "base/core/Exception.h"
#include "base/core/Log.h"
#include "base/core/StdInputStream.h"
#include "base/core/StdOutputStream.h"
#include "base/core/StringBuilder.h"
#include "base/core/ThreadSafeOutputStream.h"
#include "base/core/platform/SystemBackend.h"
#include "base/core/platform/ThreadBackend.h"

namespace base::core {

namespace {

// FILETIME (100 ns units since 1601-01-01 UTC) of the Unix epoch.
constexpr int64_t UNIX_EPOCH_AS_FILETIME = 116444736000000000LL;
// Added to FILETIME x 100: minus 3 x 2^32 seconds in nanoseconds, modulo 2^64. The
// nanosecond wall clock therefore counts from 2009-04-22 19:24:48 UTC.
constexpr uint64_t WALL_NANOS_OFFSET = 0x4D2FA20000000000ULL;

std::atomic<System::ClockSource*> installedClock{nullptr};

int64_t floorDivide(int64_t value, int64_t divisor)
{
    const int64_t quotient = value / divisor;
    return (value % divisor != 0 && value < 0) ? quotient - 1 : quotient;
}

// The wall clock as a FILETIME, the designed unit of both wall clocks.
int64_t currentFileTime()
{
    return floorDivide(detail::currentUnixWallNanos(), 100) + UNIX_EPOCH_AS_FILETIME;
}

// A process-wide stream: one reference is taken and never given back, so the chain is never
// destroyed and may be used by threads that outlive static destruction.
template <typename Stream>
Stream* keepForever(Stream* stream)
{
    stream->incrementRefCount();
    return stream;
}

OutputStream* makeStandardStream(StdOutputStream::Target target)
{
    SmartPtr<OutputStream> device(new StdOutputStream(target, false));
    SmartPtr<OutputStream> buffered(new BufferedOutputStream(device, 1024));
    return keepForever(new ThreadSafeOutputStream(buffered, true));
}

void writeErrorText(const String& text, bool lineEnd)
{
    OutputStream* stream = System::err();
    if (lineEnd)
        stream->println(text);
    else
        stream->print(text);
    stream->flush();
}

// Start-up: failure texts of assertions and aborts go to System::err and carry the
// application name. Only function pointers are stored here; the streams are made by their
// first user, so no other file's static objects are needed before main.
[[maybe_unused]] const bool startUpDone = [] {
    setErrorTextWriter(&writeErrorText);
    setApplicationNameProvider(&getApplicationName);
    return true;
}();

// The system's text for code as a String; empty when there is none or it is not UTF-8
// (error texts never fail).
String messageText(int code)
{
    try {
        const std::string message = platform::errorMessage(code);
        return message.empty() ? String() : String(message.c_str());
    } catch (const Exception&) {
        return String();
    }
}

// Thrown by simulateCrash(3); no handler in the system names it.
class ThisExceptionIsNeverCaught
{
};

} // namespace

int64_t detail::currentUnixWallNanos()
{
    if (System::ClockSource* clock = installedClock.load())
        return clock->unixWallNanos();
    return platform::readUnixWallNanos();
}

void System::setClockForTesting(ClockSource* source) { installedClock.store(source); }

OutputStream* System::out()
{
    static OutputStream* const stream = makeStandardStream(StdOutputStream::Target::Output);
    return stream;
}

OutputStream* System::err()
{
    static OutputStream* const stream = makeStandardStream(StdOutputStream::Target::Error);
    return stream;
}

InputStream* System::in()
{
    // UTF-8: the console's own encoding, so that the lines typed there read as text.
    static InputStream* const stream = keepForever(new StdInputStream());
    return stream;
}

String System::getEnv(const String& name, bool* found)
{
    if (found != nullptr)
        *found = false;
    try {
        std::string value;
        if (!platform::readEnvironmentVariable(name.toUtf8(), &value) || value.empty())
            return String();
        String text(value.c_str());
        if (found != nullptr)
            *found = true;
        return text;
    } catch (const Exception& exception) {
        log(String(), LogSeverity::Error, [&](StringBuilder& sb) {
            sb << "Error getting environment variable " << name << ": " << exception.getMessage();
        });
        return String();
    }
}

int64_t System::getTimeNanos(bool wallClock)
{
    if (!wallClock) {
        if (ClockSource* clock = installedClock.load())
            return clock->monotonicNanos();
        return platform::readMonotonicNanos();
    }
    const uint64_t fileTime = static_cast<uint64_t>(currentFileTime());
    return static_cast<int64_t>(fileTime * 100u + WALL_NANOS_OFFSET);
}

int64_t System::getTimeMillis() { return floorDivide(currentFileTime(), 10000); }

uint32_t System::nextRandom()
{
    thread_local std::optional<std::mt19937> generator;
    if (!generator) {
        const auto steady = std::chrono::steady_clock::now().time_since_epoch();
        const uint64_t nanos =
            static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(steady).count());
        // 64-bit FNV-1a over the thread id's 4 bytes, least significant first.
        uint64_t hash = 0xCBF29CE484222325ULL;
        uint32_t id = platform::currentThreadId();
        for (int i = 0; i < 4; ++i) {
            hash ^= (id >> (8 * i)) & 0xFFu;
            hash *= 0x100000001B3ULL;
        }
        generator.emplace(static_cast<uint32_t>(nanos) ^ static_cast<uint32_t>(hash));
    }
    return static_cast<uint32_t>((*generator)());
}

void System::simulateCrash(int32_t mode)
{
    switch (mode) {
    case 0:
        illegalState(String("simulate crash with illegal state"), "base/core/System", 189);
    case 1:
        abortProcess(String("simulate crash using abort"), "base/core/System", 194);
    case 2:
        crashNow();
    case 3:
        throw ThisExceptionIsNeverCaught();
    case 4:
        platform::executeIllegalInstruction();
    default:
        abortProcess(String("Unknown crash simulation mode"), "base/core/System", 211);
    }
}

String System::getErrorText(int32_t code)
{
    StringBuilder text;
    text << messageText(code) << " [" << code << "]";
    return text.toString();
}

String System::getLastErrorText()
{
    const int code = platform::lastErrorCode();
    if (code == 0)
        return String("No error");
    String message = messageText(code);
    if (message.isNull()) {
        static const char digits[] = "0123456789ABCDEF";
        StringBuilder text;
        text << "Unknown error 0x";
        const uint32_t value = static_cast<uint32_t>(code);
        bool started = false;
        for (int shift = 28; shift >= 0; shift -= 4) {
            const uint32_t digit = (value >> shift) & 0xFu;
            if (digit != 0 || started || shift == 0) {
                text.appendChar(digits[digit]);
                started = true;
            }
        }
        return text.toString();
    }
    return message;
}

void System::enableHighResolutionTimer()
{
    // Linux timers and sleeps already resolve well below 1 ms: nothing to ask for.
}

void System::prepareProcess() { platform::prepareProcess(); }

} // namespace base::core
