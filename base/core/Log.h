#pragma once

// base::core::log: the one logger of the system.
//
// Every line goes to System::out() as
//   [YYYY-M-D H:M:S.mmm APPNAME CATEGORY word] message
// with local time, the application name and the category each left out (with their blank)
// when blank, and the severity word info, warning, error, critical, fatal or ??? (7 and
// above). Severities below Info are dropped before the clock is read or the message callback
// runs, so trace calls may stay in hot paths: pass the formatting as a callback.
//
//   log(String(), LogSeverity::Info, [&](StringBuilder& sb) { sb << "Loaded " << count; });
//   logError(String("Could not open the pipe"));
//
// Threads: any thread, any time. A line is built on the caller's stack and written with one
// println on the thread-safe standard output, so lines of different threads never mix.

#include <cstdint>
#include <functional>

#include "base/core/String.h"

namespace base::core {

class StringBuilder;

enum class LogSeverity : int32_t
{
    Debug = 0,    // never written
    Trace = 1,    // never written
    Info = 2,
    Warning = 3,
    Error = 4,
    Critical = 5,
    Fatal = 6,
};

// The lowest severity that is written.
constexpr LogSeverity MIN_WRITTEN_LOG_SEVERITY = LogSeverity::Info;

// Writes one line unless severity is below Info or the callback appends nothing. An empty
// callback throws std::bad_function_call; exceptions of the callback or the stream reach
// the caller and no partial line is written.
void log(const String& category, LogSeverity severity,
         const std::function<void(StringBuilder&)>& message);
// Writes the message as one line; nothing when it is blank.
void log(const String& category, LogSeverity severity, const String& message);
// log without category at Error severity; nothing when the message is blank.
void logError(const String& message);

// The application's name written into every log line and failure text: null until the
// program names itself at start-up. Set once, before other threads run; kept for the whole
// process (never destroyed).
void setApplicationName(const String& name);
String getApplicationName();

} // namespace base::core
