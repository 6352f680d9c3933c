/*
 * Tests the assertion machinery: the failure text, the handler stack, marking a site ignored,
 * disabling all assertions, the recorder hook and the abort path. Every failing assertion runs
 * inside a death-test child started by EXPECT_EXIT or EXPECT_DEATH. The child pushes the recording
 * handler and reports its verdict through its exit code, so pushed handlers and disabled state
 * never reach the parent. Global counters record handler calls and how often a condition ran,
 * which shows whether a site evaluated its condition at all. Expected stderr text is matched as a
 * regular expression.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>

#include "base/core/Debug.h"
#include "base/core/String.h"

using namespace base::core;

namespace {

// The pid in decimal, as it appears in "in process <pid>"; children have their own pid, so death
// tests match it with [0-9]+ instead.
std::string processId() { return std::to_string(getpid()); }

// --- Recording handler; pushed only inside death-test children (handlers are never popped) ---

int gHandlerCalls = 0;
// Condition text from the latest handler call, converted to UTF-8.
std::string gLastCondition;
// The file argument exactly as the handler got it, so tests can check the path after the root and
// the extension are removed.
std::string gLastFile;
int32_t gLastLine = 0;
// When set, the handler marks the failing site ignored through the flag it is passed.
bool gSkipAlways = false;

// Takes the handler signature but keeps only the condition, the file and the line; the message and
// the function name are dropped.
int32_t recordingHandler(const String& condition, const String&, const char*, const char* file,
                         int32_t line, bool* ignoredFlag)
{
    ++gHandlerCalls;
    gLastCondition = condition.toUtf8();
    gLastFile = file;
    gLastLine = line;
    // The store goes through std::atomic_ref, so the site's flag is written atomically; a null
    // flag is left untouched.
    if (gSkipAlways && ignoredFlag != nullptr)
        std::atomic_ref<bool>(*ignoredFlag).store(true);
    return 7;
}

// Turns the child's verdict into exit code 0 or 1 for ExitedWithCode(0) to check; std::exit never
// returns, hence [[noreturn]].
[[noreturn]] void exitWith(bool ok) { std::exit(ok ? 0 : 1); }

// Counts actual calls of countedFalse, so a test can tell a skipped or disabled site from one that
// ran its condition.
int gEvaluations = 0;
bool countedFalse()
{
    ++gEvaluations;
    return false;
}

// Fails an assertion of its own and then returns false, so used as an outer condition both the
// inner and the outer assertion fail.
bool innerAssertFails()
{
    CORE_ASSERT(countedFalse());
    return false;
}

// Declared bool but always throws, so the assertion is left by unwinding while its condition is
// being evaluated.
bool throwingCondition() { throw std::runtime_error("condition failed to evaluate"); }

}  // namespace

TEST(DebugTest, FailureTextNamesProcessConditionMessageLocationAndFunction)
{
    // The text the tests expect where a stack trace would go.
    const std::string stack = "(stack trace not available on this platform)";
    // Clearing the provider keeps any bracketed name out of the header, whatever test set one
    // earlier.
    setApplicationNameProvider(nullptr);  // no name, whatever ran before in this process
    EXPECT_EQ("Assertion failed in process " + processId() +
                  "\n\nCondition: count > 0\nno parameters\n\nLocation: base/core/Thread:42\n"
                  "Function: void f()\n\n" + stack,
              formatAssertionText(String("count > 0"), String("no parameters"), "void f()",
                                  ZELVOR_SOURCE_ROOT "base/core/Thread.cpp", 42)
                  .toUtf8());
    // Without a message there is no message line; a path already under the root stays.
    EXPECT_EQ("Assertion failed in process " + processId() +
                  "\n\nCondition: ok\n\nLocation: base/core/Object:245\nFunction: g\n\n" + stack,
              formatAssertionText(String("ok"), String(), "g", "base/core/Object", 245).toUtf8());
}

TEST(DebugTest, FailureTextShowsANonBlankApplicationName)
{
    // A nonblank name appears in brackets between "process" and the pid.
    setApplicationNameProvider([] { return String("ZELVOR_PLUGIN_HOST"); });
    const std::string named =
        formatAssertionText(String("c"), String(), "f", "a/b.h", 1).toUtf8();
    // " \t" holds only whitespace, so it counts as blank and the header shows no name.
    setApplicationNameProvider([] { return String(" \t"); });
    const std::string blank = formatAssertionText(String("c"), String(), "f", "a/b.h", 1).toUtf8();
    // Restores "no provider" so later tests in this process get an unnamed header.
    setApplicationNameProvider(nullptr);
    EXPECT_EQ(0u, named.find("Assertion failed in process [ZELVOR_PLUGIN_HOST] " + processId() + "\n"));
    EXPECT_EQ(0u, blank.find("Assertion failed in process " + processId() + "\n"));
    EXPECT_NE(std::string::npos, named.find("Location: a/b:1\n"));
}

TEST(DebugTest, PassingAssertionsReportNothing)
{
    int evaluations = 0;
    // Each passing condition runs exactly once, so evaluations goes 1 and then 2; no handler is
    // pushed here.
    CORE_ASSERT(++evaluations == 1);
    CORE_ASSERT_MSG(++evaluations == 2, "counted twice");
    EXPECT_EQ(2, evaluations);
}

TEST(DebugDeathTest, FailingSiteReportsItsLocationAndCallsTheTopHandler)
{
    EXPECT_EXIT(
        {
            pushAssertionHandler(&recordingHandler);
            const int32_t line = __LINE__ + 1;
            CORE_ASSERT_MSG(1 + 1 == 3, "arithmetic");
            exitWith(gHandlerCalls == 1 && gLastCondition == "1 + 1 == 3" &&
                     gLastFile == "base/core/tests/DebugTests" && gLastLine == line);
        },
        testing::ExitedWithCode(0),
        "Condition: 1 \\+ 1 == 3\narithmetic\n\nLocation: base/core/tests/DebugTests:[0-9]+\n"
        "Function: .*DebugDeathTest_FailingSiteReportsItsLocationAndCallsTheTopHandler");
}

TEST(DebugDeathTest, AssertionsInsideAConditionAreSkipped)
{
    EXPECT_EXIT(
        {
            pushAssertionHandler(&recordingHandler);
            CORE_ASSERT(innerAssertFails());
            const bool innerSkipped = gHandlerCalls == 1 && gLastCondition == "innerAssertFails()" &&
                                      gEvaluations == 0;
            // Outside any condition the inner site is live again.
            innerAssertFails();
            exitWith(innerSkipped && gHandlerCalls == 2 && gLastCondition == "countedFalse()");
        },
        testing::ExitedWithCode(0), "");
}

TEST(DebugDeathTest, AConditionThatThrowsLeavesLaterAssertionsLive)
{
    EXPECT_EXIT(
        {
            pushAssertionHandler(&recordingHandler);
            try {
                // The exception leaves the assertion before the handler runs; afterwards the next
                // site must still evaluate and report, which gives 1 call and 1 evaluation.
                CORE_ASSERT(throwingCondition());
            } catch (const std::runtime_error&) {
            }
            CORE_ASSERT(countedFalse());
            exitWith(gHandlerCalls == 1 && gEvaluations == 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(DebugDeathTest, SkipAlwaysSilencesOnlyThatSite)
{
    EXPECT_EXIT(
        {
            pushAssertionHandler(&recordingHandler);
            gSkipAlways = true;
            for (int i = 0; i < 3; ++i)
                CORE_ASSERT(countedFalse());
            const bool siteSilenced = gHandlerCalls == 1 && gEvaluations == 1;
            gSkipAlways = false;
            CORE_ASSERT(countedFalse());
            exitWith(siteSilenced && gHandlerCalls == 2);
        },
        testing::ExitedWithCode(0),
        // The notice is printed once, right after the failure text of that site.
        "\\(stack trace not available on this platform\\)\nAssertion ignored: Assertion failed in process "
        "[0-9]+\n\nCondition: countedFalse\\(\\)");
}

TEST(DebugDeathTest, DisabledAssertionsAreNotEvaluatedOnAnyThread)
{
    EXPECT_EXIT(
        {
            pushAssertionHandler(&recordingHandler);
            disableAllAssertions();
            CORE_ASSERT(countedFalse());
            std::thread other([] { CORE_ASSERT(countedFalse()); });
            other.join();
            exitWith(!areAssertionsEnabled() && gHandlerCalls == 0 && gEvaluations == 0);
        },
        testing::ExitedWithCode(0), "");
}

TEST(DebugDeathTest, RecordedFailureSkipsTextAndHandlerUnlessADebuggerIsAttached)
{
    EXPECT_EXIT(
        {
            pushAssertionHandler(&recordingHandler);
            setAssertionRecorder([](const String&, const String&, const char* file, int32_t) {
                // A recorder sees the reported path, and says "done" until a debugger attaches.
                return std::string(file) == "base/core/tests/DebugTests" && !isDebuggerAttached();
            });
            CORE_ASSERT(countedFalse());
            const bool silent = gHandlerCalls == 0;
            setDebuggerAttached();
            CORE_ASSERT(countedFalse());
            exitWith(silent && gHandlerCalls == 1 && gEvaluations == 2);
        },
        testing::ExitedWithCode(0), "^Assertion failed in process [0-9]+\n\nCondition: countedFalse\\(\\)\n\n");
}

TEST(DebugDeathTest, WithoutAHandlerAFailureEndsTheProcessThroughAbort)
{
    // No handler is pushed, so the expected stderr runs in order: recorder, failure text, recorder
    // again with condition "Abort", abort text, then the crash-dump hook.
    EXPECT_DEATH(
        {
            setAssertionRecorder([](const String& condition, const String& message, const char* file,
                                    int32_t line) {
                // Records nothing, but shows which calls reached the assertions file, in order.
                std::string record = "record: " + condition.toUtf8() + "|" + message.toUtf8() + "|" +
                                     file + ":" + std::to_string(line) + "\n";
                ::write(2, record.data(), record.size());
                // Returning false lets both reports go on to print their text.
                return false;
            });
            setCrashDumpOnAbortHook([] { ::write(2, "crash dump\n", 11); });
            CORE_ASSERT_SITE(false, "false", "no handler", "void h()", "base/core/Example.cpp", 12);
        },
        "record: false\\|no handler\\|base/core/Example:12\n"
        "Assertion failed in process [0-9]+\n\nCondition: false\nno handler\n\n"
        "Location: base/core/Example:12\nFunction: void h\\(\\)\n\n"
        "\\(stack trace not available on this platform\\)\n"
        "record: Abort\\|no handler\\|base/core/Example:12\n"
        "Abort in process [0-9]+\nno handler\n\nLocation: base/core/Example:12\n\n"
        "\\(stack trace not available on this platform\\)\n"
        "crash dump\n");
}

TEST(DebugDeathTest, IllegalStateAbortsWithPrefixedMessage)
{
    EXPECT_DEATH(
        {
            pushAssertionHandler(nullptr);
            illegalState(String("simulate crash with illegal state"),
                         ZELVOR_SOURCE_ROOT "base/core/System.cpp", 189);
        },
        "Abort in process [0-9]+\nIllegal state: simulate crash with illegal state\n\n"
        "Location: base/core/System:189\n\n");
}

TEST(DebugDeathTest, CrashNowEndsTheProcess)
{
    // Only the death is checked; any output is accepted.
    EXPECT_DEATH(crashNow(), "");
}
