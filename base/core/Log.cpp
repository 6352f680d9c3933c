/*
 * Turns a log call into one timestamped text line on standard output. The application name lives
 * in lazily built static storage behind its own mutex. log reads the clock and splits it into
 * local calendar fields plus milliseconds, appends the name, category and severity, then lets the
 * callback append the message; the string overloads wrap their text in such a callback.
 */
#include "base/core/Log.h"

#include <ctime>
#include <mutex>
#include <new>

#include "base/core/Mutex.h"
#include "base/core/OutputStream.h"
#include "base/core/StringBuilder.h"
#include "base/core/System.h"
#include "base/core/platform/SystemBackend.h"

namespace base::core {

namespace {

// The application name with its lock, never destroyed: threads may log while the process
// exits, after static destructors ran.
struct ApplicationName
{
    Mutex mutex;
    String name;
};

ApplicationName& applicationName()
{
    // Placement new into raw static storage registers no destructor, and the function-local static
    // constructs it only once even when threads race.
    alignas(ApplicationName) static unsigned char storage[sizeof(ApplicationName)];
    static ApplicationName* const instance = new (storage) ApplicationName();
    return *instance;
}

const char* severityWord(LogSeverity severity)
{
    switch (severity) {
    case LogSeverity::Info:
        return "info";
    case LogSeverity::Warning:
        return "warning";
    case LogSeverity::Error:
        return "error";
    case LogSeverity::Critical:
        return "critical";
    case LogSeverity::Fatal:
        return "fatal";
    default:
        return "???";
    }
}

void appendThreeDigits(StringBuilder& sb, int32_t value)
{
    // Expects 0 to 999 and pads with zeros, e.g. 7 becomes "007".
    sb.appendChar('0' + value / 100);
    sb.appendChar('0' + value / 10 % 10);
    sb.appendChar('0' + value % 10);
}

} // namespace

void setApplicationName(const String& name)
{
    ApplicationName& state = applicationName();
    std::lock_guard<Mutex> guard(state.mutex);
    state.name = name;
}

String getApplicationName()
{
    ApplicationName& state = applicationName();
    std::lock_guard<Mutex> guard(state.mutex);
    return state.name;
}

void log(const String& category, LogSeverity severity,
         const std::function<void(StringBuilder&)>& message)
{
    // Checked first so dropped severities cost no clock read or formatting.
    if (static_cast<int32_t>(severity) < static_cast<int32_t>(MIN_WRITTEN_LOG_SEVERITY))
        return;

    // Wall-clock time in 100 ns ticks since 1970, cut into seconds and milliseconds.
    const int64_t nanos = detail::currentUnixWallNanos();
    // Floors instead of truncating toward zero: nanos -150 gives -1 - 1 = -2 ticks.
    const int64_t ticks = nanos / 100 - (nanos % 100 < 0 ? 1 : 0);
    int64_t seconds = ticks / 10000000;
    int64_t remainder = ticks % 10000000;
    // Keeps remainder in 0..9999999, e.g. ticks -5 become second -1 with remainder 9999995.
    if (remainder < 0) {
        remainder += 10000000;
        seconds -= 1;
    }
    // 10,000 ticks per millisecond, so remainder 1234567 gives 123.
    const int32_t millis = static_cast<int32_t>(remainder / 10000);
    std::tm calendar{};
    platform::toLocalCalendarTime(seconds, &calendar);

    StringBuilder line;
    // Date and time fields are not zero-padded, so 9:05:03 prints as 9:5:3.
    line << "[" << static_cast<int32_t>(calendar.tm_year + 1900) << "-"
         << static_cast<int32_t>(calendar.tm_mon + 1) << "-" << static_cast<int32_t>(calendar.tm_mday)
         << " " << static_cast<int32_t>(calendar.tm_hour) << ":" << static_cast<int32_t>(calendar.tm_min)
         << ":" << static_cast<int32_t>(calendar.tm_sec) << ".";
    appendThreeDigits(line, millis);
    const String name = getApplicationName();
    if (!name.isBlank())
        line << " " << name;
    if (!category.isBlank())
        line << " " << category;
    line << " " << severityWord(severity) << "] ";

    const int32_t prefixLength = line.length();
    message(line);
    // An unchanged length means the callback appended nothing, so no line is written.
    if (line.length() == prefixLength)
        return;
    System::out()->println(line);
}

void log(const String& category, LogSeverity severity, const String& message)
{
    if (message.isBlank())
        return;
    log(category, severity, [&message](StringBuilder& sb) { sb << message; });
}

void logError(const String& message) { log(String(), LogSeverity::Error, message); }

} // namespace base::core
