#include "base/core/Debug.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "base/core/AssertionsFile.h"
#include "base/core/Log.h"
#include "base/core/Mutex.h"
#include "base/core/StringBuilder.h"
#include "base/core/Thread.h"
#include "base/core/platform/DebugPlatform.h"

namespace base::core {

namespace {

std::atomic<bool> gAssertionsEnabled{true};
std::atomic<bool> gDebuggerAttached{false};

// Raised while this thread evaluates an assertion's condition.
thread_local int32_t tNestingCount = 0;

void writeToStandardError(const String& text, bool lineEnd)
{
    std::string bytes = text.toUtf8();
    if (lineEnd)
        bytes.push_back('\n');
    platform::writeToStandardError(bytes.data(), bytes.size());
}

String noApplicationName() { return String(); }

std::atomic<ErrorTextWriter> gErrorTextWriter{&writeToStandardError};
std::atomic<ApplicationNameProvider> gApplicationNameProvider{&noApplicationName};
// The assertions file is the recorder from the first instruction of the process on: a
// constant initialiser, so no start-up order, no registration that a static link could
// leave out, and no race between threads that fail at once.
std::atomic<AssertionRecorder> gAssertionRecorder{&AssertionsFile::record};
std::atomic<AbortHook> gCrashDumpOnAbortHook{nullptr};

// Pushed at start-up and never popped; the lock only keeps a late push from racing a reader.
// Both are made on first use and never destroyed: assertions may fail during static
// initialisation and destruction, on any thread.
Mutex& handlerLock()
{
    static auto* lock = new Mutex();
    return *lock;
}

std::vector<AssertionHandler>& handlerStack()
{
    static auto* stack = new std::vector<AssertionHandler>();
    return *stack;
}

void writeError(const String& text, bool lineEnd)
{
    gErrorTextWriter.load()(text, lineEnd);
}

// Reports show a source file by its path under the source root, without extension, whatever
// path the compiler was given. Paths already in that form pass unchanged.
std::string reportedSourceFile(const char* file)
{
    std::string path = file != nullptr ? file : "";
#ifdef ZELVOR_SOURCE_ROOT
    const std::string root = ZELVOR_SOURCE_ROOT;
    if (!root.empty() && path.compare(0, root.size(), root) == 0)
        path.erase(0, root.size());
#endif
    // Only source-file extensions go, so that stripping twice changes nothing.
    static const char* const extensions[] = {".cpp", ".cc", ".c", ".h", ".hpp", ".mm"};
    for (const char* extension : extensions) {
        const size_t length = std::strlen(extension);
        if (path.size() > length && path.compare(path.size() - length, length, extension) == 0) {
            path.erase(path.size() - length);
            break;
        }
    }
    return path;
}

// "[name] " when the application has a name that is not blank.
void appendProcess(StringBuilder& text)
{
    const String name = gApplicationNameProvider.load()();
    if (!name.isBlank())
        text << "[" << name << "] ";
    text << platform::currentProcessId();
}

bool isIgnored(const bool* ignoredFlag)
{
    return ignoredFlag != nullptr &&
           std::atomic_ref<const bool>(*ignoredFlag).load(std::memory_order_relaxed);
}

// Stores and reads through pointers that the compiler cannot see to be invalid, so that each
// step really faults instead of being folded away.
int* volatile gNullAddress = nullptr;
volatile uintptr_t gLowAddress = 1;

}  // namespace

bool areAssertionsEnabled() noexcept { return gAssertionsEnabled.load(std::memory_order_relaxed); }
void disableAllAssertions() noexcept { gAssertionsEnabled.store(false); }
bool isDebuggerAttached() noexcept { return gDebuggerAttached.load(); }
void setDebuggerAttached() noexcept { gDebuggerAttached.store(true); }

void setErrorTextWriter(ErrorTextWriter writer) noexcept
{
    gErrorTextWriter.store(writer != nullptr ? writer : &writeToStandardError);
}

void setApplicationNameProvider(ApplicationNameProvider provider) noexcept
{
    gApplicationNameProvider.store(provider != nullptr ? provider : &noApplicationName);
}

void setAssertionRecorder(AssertionRecorder recorder) noexcept { gAssertionRecorder.store(recorder); }

void setCrashDumpOnAbortHook(AbortHook hook) noexcept { gCrashDumpOnAbortHook.store(hook); }

void pushAssertionHandler(AssertionHandler handler)
{
    std::lock_guard<Mutex> lock(handlerLock());
    handlerStack().push_back(handler);
}

String getStackTrace() { return String("(stack trace not available on this platform)"); }

String formatAssertionText(const String& condition, const String& message, const char* function,
                           const char* file, int32_t line)
{
    StringBuilder text("Assertion failed in process ");
    appendProcess(text);
    text << "\n\nCondition: " << condition;
    if (!message.isNull())
        text << "\n" << message;
    text << "\n\nLocation: " << reportedSourceFile(file).c_str() << ":" << line;
    text << "\nFunction: " << (function != nullptr ? function : "");
    text << "\n\n" << getStackTrace();
    return text.toString();
}

bool recordAssertionInFile(const String& condition, const String& message, const char* file,
                           int32_t line)
{
    AssertionRecorder recorder = gAssertionRecorder.load();
    if (recorder == nullptr)
        return false;
    return recorder(condition, message, reportedSourceFile(file).c_str(), line);
}

int32_t defaultAssertionHandler(const String&, const String& message, const char*,
                                const char* file, int32_t line, bool*)
{
    abortProcess(message, file, line);
}

int32_t assertionFailed(const String& condition, const String& message, const char* function,
                        const char* file, int32_t line, bool* ignoredFlag)
{
    const std::string reportedFile = reportedSourceFile(file);
    if (recordAssertionInFile(condition, message, reportedFile.c_str(), line))
        return 0;
    writeError(formatAssertionText(condition, message, function, reportedFile.c_str(), line), true);
    if (isIgnored(ignoredFlag))
        return 0;

    AssertionHandler handler = &defaultAssertionHandler;
    {
        std::lock_guard<Mutex> lock(handlerLock());
        if (!handlerStack().empty())
            handler = handlerStack().back();
    }
    if (handler == nullptr)
        abortProcess(message, reportedFile.c_str(), line);
    return handler(condition, message, function, reportedFile.c_str(), line, ignoredFlag);
}

void assertionIgnored(const String& condition, const String& message, const char* function,
                      const char* file, int32_t line)
{
    StringBuilder text("Assertion ignored: ");
    text << formatAssertionText(condition, message, function, file, line);
    writeError(text.toString(), true);
}

void abortProcess(const String& message, const char* file, int32_t line)
{
    // Nothing may keep the process alive past this point: a failure while reporting only
    // shortens the report.
    try {
        const std::string reportedFile = reportedSourceFile(file);
        recordAssertionInFile(String("Abort"), message, reportedFile.c_str(), line);
        StringBuilder text("Abort in process ");
        appendProcess(text);
        if (!message.isNull())
            text << "\n" << message;
        text << "\n\nLocation: " << reportedFile.c_str() << ":" << line;
        text << "\n\n" << getStackTrace() << "\n";
        writeError(text.toString(), false);
    } catch (...) {
        static const char fallback[] = "Abort in process (report failed)\n";
        platform::writeToStandardError(fallback, sizeof fallback - 1);
    }
    // Gives other threads' output and an attached observer time to see the report.
    Thread::sleep(1.0);
    try {
        if (AbortHook hook = gCrashDumpOnAbortHook.load())
            hook();
    } catch (...) {
    }
    crashNow();
}

void illegalState(const String& text, const char* file, int32_t line)
{
    StringBuilder message("Illegal state: ");
    message << text;
    abortProcess(message.toString(), file, line);
}

void fatalState(const String& text, const char* file, int32_t line)
{
    StringBuilder message("Fatal state: ");
    message << text;
    abortProcess(message.toString(), file, line);
}

// Each step runs only when the previous one returned (a signal handler may have ignored it).
// The sanitizers must not intercept the deliberate faults before the system sees them.
__attribute__((no_sanitize("address", "undefined"))) void crashNow()
{
    *gNullAddress = 4919;
    std::raise(SIGSEGV);
    volatile char* low = reinterpret_cast<volatile char*>(gLowAddress);
    for (int i = 0; i < 1024; ++i)
        low[i] = 42;
    volatile int value = *gNullAddress;
    try {
        log(String(), LogSeverity::Warning,
            [&](StringBuilder& sb) { sb << "Trying to crash" << static_cast<int32_t>(value); });
    } catch (...) {
    }
    std::abort();
}

namespace assertion_detail {

bool beginCheck(const bool* ignoredFlag) noexcept
{
    const int32_t previous = tNestingCount++;
    if (previous != 0 || !areAssertionsEnabled() || isIgnored(ignoredFlag)) {
        --tNestingCount;
        return false;
    }
    return true;
}

void endCheck() noexcept { --tNestingCount; }

void siteFailed(const char* condition, const String& message, const char* function,
                const char* file, int32_t line, bool* ignoredFlag)
{
    const String conditionText(condition);
    assertionFailed(conditionText, message, function, file, line, ignoredFlag);
    if (isIgnored(ignoredFlag))
        assertionIgnored(conditionText, message, function, file, line);
}

}  // namespace assertion_detail

}  // namespace base::core
