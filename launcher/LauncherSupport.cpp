/*
 * Shared helpers for the launcher: a replaceable reporter behind showErrorMessage, the test-bot
 * lookup, exception throwing that logs before it throws, argument joining for log lines, and log
 * shortcuts.
 */
#include "launcher/LauncherSupport.h"

#include <cerrno>
#include <utility>

#include "base/core/Exception.h"
#include "base/core/Log.h"
#include "base/core/OutputStream.h"
#include "base/core/StringBuilder.h"
#include "base/core/System.h"

namespace zelvor::launcher {

using base::core::String;
using base::core::StringBuilder;

namespace {

void printOnStandardError(const String& message)
{
    base::core::System::err()->println(message);
}

ErrorReporter& currentReporter()
{
    // This function-local static is created on first use and is shared by the whole process.
    static ErrorReporter reporter = &printOnStandardError;
    return reporter;
}

} // namespace

ErrorReporter setErrorReporter(ErrorReporter reporter)
{
    // The previous reporter is returned so that a test can put it back afterwards.
    ErrorReporter previous = std::move(currentReporter());
    // An empty reporter restores the standard-error default, so showErrorMessage never calls an
    // empty function.
    currentReporter() = reporter ? std::move(reporter) : ErrorReporter(&printOnStandardError);
    return previous;
}

void showErrorMessage(const String& message)
{
    currentReporter()(message);
}

String getTestBotName(const ArgumentList& arguments)
{
    // Writing i + 1 < size avoids unsigned underflow on an empty list. The first match wins, and a
    // trailing "--test-bot" with no value yields null.
    for (size_t i = 0; i + 1 < arguments.size(); ++i) {
        if (arguments[i].compare("--test-bot") == 0) {
            return arguments[i + 1];
        }
    }
    return String();
}

void throwIOException(const String& message)
{
    base::core::logError(message);
    throw base::core::IOException(message);
}

void throwLastError(const String& message)
{
    // errno is read here as the argument, before any message building could change it.
    throwSystemError(message, errno);
}

void throwSystemError(const String& message, int errorCode)
{
    StringBuilder text;
    text << message << ": " << base::core::System::getErrorText(errorCode);
    throwIOException(text.toString());
}

String joinArguments(const ArgumentList& arguments)
{
    StringBuilder text;
    bool first = true;
    for (const String& argument : arguments) {
        if (!first) {
            text.appendChar(' ');
        }
        first = false;
        // Only arguments that contain a space are quoted. For example, [a, b c] becomes: a "b c".
        if (argument.contains(String(" "))) {
            text << "\"" << argument << "\"";
        } else {
            text << argument;
        }
    }
    return text.toString();
}

void logInfo(const String& message)
{
    // The empty first argument leaves the log line without a tag.
    base::core::log(String(), base::core::LogSeverity::Info, message);
}

void logWarning(const String& message)
{
    base::core::log(String(), base::core::LogSeverity::Warning, message);
}


} // namespace zelvor::launcher
