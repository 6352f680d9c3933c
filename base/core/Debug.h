#pragma once

// Assertions and the fatal-error routine of the base library.
//
// Assertions stay active in release builds. A site is written as
//
//   CORE_ASSERT(index < count);
//   CORE_ASSERT_MSG(buffer != nullptr, "no buffer after resize");
//
// A failing site hands condition text, message, function signature, source file and line to
// assertionFailed(), which prints the failure text on standard error and calls the handler on
// top of the handler stack; with no handler pushed, defaultAssertionHandler() ends the process
// through abortProcess(). Source files are reported by their path under the source root
// without extension ("base/core/Object"), whatever path the compiler used.
//
// The check at a site is skipped (the condition is not even evaluated) when assertions were
// disabled, when the site's ignored flag is set, or when the calling thread is already
// evaluating another assertion's condition (code called from a condition may itself assert).
//
// abortProcess() is for states that must never occur; callers pass "Illegal state: " or
// "Fatal state: " followed by a text, or use illegalState() / fatalState().
//
// Facilities built on top of this one plug in through the set...() seams below. System routes
// the failure texts to System::err() and takes the application name from the logger while the
// process starts; the crash dump is installed by its own facility. Until a seam is set its
// default writes straight to file descriptor 2, shows no application name or writes no dump;
// the recorder is the assertions file (AssertionsFile::record) from the start, in every
// program, whether or not it calls applicationStarting.
//
// Threads: every function may be called from any thread. Handlers are pushed at start-up,
// before other threads run. A site's ignored flag is written by handlers through
// std::atomic_ref<bool> and read the same way.

#include <cstdint>

#include "base/core/String.h"

namespace base::core {

// Gets the condition text, the message (null when the site has none), the function signature,
// the source file as reported, the line and the site's ignored flag (may be null). Setting
// *ignoredFlag (through std::atomic_ref<bool>) skips that site for the rest of the process.
// The result goes back to the site, which does not act on it.
using AssertionHandler = int32_t (*)(const String& condition, const String& message,
                                     const char* function, const char* file, int32_t line,
                                     bool* ignoredFlag);

// Reports one failure and runs the current handler; returns the handler's result (0 when the
// failure was only recorded or the site is already ignored).
int32_t assertionFailed(const String& condition, const String& message, const char* function,
                        const char* file, int32_t line, bool* ignoredFlag);
// Prints "Assertion ignored: " and the failure text.
void assertionIgnored(const String& condition, const String& message, const char* function,
                      const char* file, int32_t line);
// The failure text: process, condition, message, location, function and stack trace.
String formatAssertionText(const String& condition, const String& message, const char* function,
                           const char* file, int32_t line);

// Pushes a handler; handlers are never popped. A null handler means abortProcess().
void pushAssertionHandler(AssertionHandler handler);
// The handler while none is pushed: abortProcess(message, file, line).
int32_t defaultAssertionHandler(const String& condition, const String& message,
                                const char* function, const char* file, int32_t line,
                                bool* ignoredFlag);

// True when the failure was recorded in the assertions file and nothing else needs to happen.
bool recordAssertionInFile(const String& condition, const String& message, const char* file,
                           int32_t line);

// Whether assertion checks run at all; disableAllAssertions() switches them off for good.
bool areAssertionsEnabled() noexcept;
void disableAllAssertions() noexcept;
// Set once a debugger is known to be attached; recorded failures then still reach the handler.
bool isDebuggerAttached() noexcept;
void setDebuggerAttached() noexcept;

// Records the abort, prints "Abort in process ..." on standard error, waits one second, lets a
// crash dump be written and ends the process through crashNow(). file may be a compiler path
// or a path already under the source root; line is reported as given.
[[noreturn]] void abortProcess(const String& message, const char* file, int32_t line);
// abortProcess() with "Illegal state: " or "Fatal state: " in front of text.
[[noreturn]] void illegalState(const String& text, const char* file, int32_t line);
[[noreturn]] void fatalState(const String& text, const char* file, int32_t line);

// "(stack trace not available on this platform)".
String getStackTrace();

// Ends the process with a memory fault, so that a debugger, the crash handler or the system's
// error reporting sees a crash.
[[noreturn]] void crashNow();

// --- Seams for facilities built on top of this one --------------------------------------------

// Writes text on the process's standard error stream and flushes it; lineEnd adds "\n".
using ErrorTextWriter = void (*)(const String& text, bool lineEnd);
void setErrorTextWriter(ErrorTextWriter writer) noexcept;
// The application name that failure texts show (null or blank: none).
using ApplicationNameProvider = String (*)();
void setApplicationNameProvider(ApplicationNameProvider provider) noexcept;
// The recorder behind recordAssertionInFile(): AssertionsFile::record until replaced; null
// records nothing.
using AssertionRecorder = bool (*)(const String& condition, const String& message,
                                   const char* file, int32_t line);
void setAssertionRecorder(AssertionRecorder recorder) noexcept;
// Called by abortProcess() just before crashNow(), for example to write a crash dump.
using AbortHook = void (*)();
void setCrashDumpOnAbortHook(AbortHook hook) noexcept;

// --- Used by the assertion macros -------------------------------------------------------------

namespace assertion_detail {
// True when the site's condition must be evaluated; then the calling thread's nesting counter
// has been raised and must be lowered with endCheck() right after the evaluation.
bool beginCheck(const bool* ignoredFlag) noexcept;
void endCheck() noexcept;

// Lowers the nesting counter also when the condition throws.
class CheckScope
{
public:
    explicit CheckScope(const bool* ignoredFlag) noexcept : mActive(beginCheck(ignoredFlag)) {}
    ~CheckScope() { end(); }
    CheckScope(const CheckScope&) = delete;
    CheckScope& operator=(const CheckScope&) = delete;

    bool active() const noexcept { return mActive; }
    void end() noexcept
    {
        if (mActive) {
            mActive = false;
            endCheck();
        }
    }

private:
    bool mActive;
};

// Builds the report of a failed site and calls assertionFailed(), then assertionIgnored() when
// the handler marked the site ignored.
void siteFailed(const char* condition, const String& message, const char* function,
                const char* file, int32_t line, bool* ignoredFlag);
}  // namespace assertion_detail

}  // namespace base::core

// An assertion site with explicit texts, for sites whose reported function, file and line are
// fixed independently of where the code sits. message is a C string, a String or String().
#define CORE_ASSERT_SITE(condition, conditionText, message, function, file, line)                   \
    do {                                                                                           \
        static bool zelvorAssertIgnored = false;                                                   \
        ::base::core::assertion_detail::CheckScope zelvorAssertScope(&zelvorAssertIgnored);        \
        if (zelvorAssertScope.active()) {                                                          \
            const bool zelvorAssertHolds = static_cast<bool>(condition);                           \
            zelvorAssertScope.end();                                                               \
            if (!zelvorAssertHolds)                                                                \
                ::base::core::assertion_detail::siteFailed(conditionText,                          \
                                                           ::base::core::String(message),          \
                                                           function, file, line,                   \
                                                           &zelvorAssertIgnored);                  \
        }                                                                                          \
    } while (false)

#define CORE_ASSERT(condition)                                                                     \
    CORE_ASSERT_SITE(condition, #condition, ::base::core::String(), __PRETTY_FUNCTION__, __FILE__, \
                     __LINE__)

#define CORE_ASSERT_MSG(condition, message)                                                        \
    CORE_ASSERT_SITE(condition, #condition, message, __PRETTY_FUNCTION__, __FILE__, __LINE__)
