#pragma once

// Small operations that every step of ZelvorStudioApp shares: reporting a failure to the
// person who started the program, raising the launcher's own failures, and the texts built
// from the argument list.
//
// The launcher runs on its main thread only; nothing here is meant for other threads (the
// error reporter in particular is a plain process-wide setting, replaced by tests before they
// run the code under test).

#include <functional>
#include <vector>

#include "base/core/String.h"

namespace zelvor::launcher {

using ArgumentList = std::vector<base::core::String>;

// Receives every message that the launcher shows to the person who started it. The Windows
// design shows a modal error box after printing the message on standard error; on Linux
// there is no box, so the default reporter only prints the message and a line end on the
// base library's standard error stream.
using ErrorReporter = std::function<void(const base::core::String& message)>;

// Installs reporter (an empty function restores the default) and returns the previous one.
ErrorReporter setErrorReporter(ErrorReporter reporter);

// Hands message to the current error reporter.
void showErrorMessage(const base::core::String& message);

// The element after the first "--test-bot" that has one; the empty String when there is
// none. The list is not changed: the option and its value reach the Java application.
base::core::String getTestBotName(const ArgumentList& arguments);

// Logs message at severity error, then throws base::core::IOException carrying it.
[[noreturn]] void throwIOException(const base::core::String& message);

// message + ": " + the system's text for the calling thread's last error code (errno here,
// read at once), then as throwIOException.
[[noreturn]] void throwLastError(const base::core::String& message);

// The same with an error code the caller captured itself.
[[noreturn]] void throwSystemError(const base::core::String& message, int errorCode);

// The elements joined by single blanks; an element holding a blank (code point 32) is put in
// double quotes, quotes inside are not escaped. Used for log lines only.
base::core::String joinArguments(const ArgumentList& arguments);

// Logging with the launcher's empty category; a blank message writes nothing. Errors go
// through base::core::logError.
void logInfo(const base::core::String& message);
void logWarning(const base::core::String& message);

} // namespace zelvor::launcher
