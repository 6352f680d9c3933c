/*
 * Tests the logging functions by pinning local time to UTC and swapping the system clock for a
 * fixed one, then capturing standard output around each log call and comparing the exact text.
 * Each line is a bracket holding date, time with milliseconds, application name, category and
 * severity word, then the message and one line feed. SetUp runs before every test to set the clock
 * and zone. TearDown removes the test clock and restores TZ, or its absence. Blank names,
 * categories and messages, and severities below info, produce nothing.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "base/core/Log.h"
#include "base/core/StringBuilder.h"
#include "base/core/System.h"
#include "support/StdoutCapture.h"

using namespace base::core;
using zelvor_test::StdoutCapture;

namespace {

// Builds nanoseconds since the Unix epoch from UTC calendar fields. timegm reads them as UTC
// whatever TZ holds, so the value does not depend on the zone a test sets. Unset fields, tm_isdst
// included, stay zero.
int64_t unixNanos(int year, int month, int day, int hour, int minute, int second, int millis) {
    std::tm calendar{};
    calendar.tm_year = year - 1900;
    calendar.tm_mon = month - 1;
    calendar.tm_mday = day;
    calendar.tm_hour = hour;
    calendar.tm_min = minute;
    calendar.tm_sec = second;
    return static_cast<int64_t>(timegm(&calendar)) * 1000000000LL + millis * 1000000LL;
}

// Wall time is whatever the test stores in wallNanos, so a test can move it between log calls.
class FixedClock : public System::ClockSource {
public:
    int64_t wallNanos = 0;
    int64_t unixWallNanos() override { return wallNanos; }
    int64_t monotonicNanos() override { return 0; }
};

// Local time is UTC and the clock stands still, so every line is predictable.
class LogTest : public testing::Test {
protected:
    void SetUp() override {
        // An unset TZ and an empty one differ, so both the value and whether it existed are kept
        // for TearDown.
        const char* zone = std::getenv("TZ");
        savedZone = zone ? zone : "";
        hadZone = zone != nullptr;
        setenv("TZ", "UTC", 1);
        // tzset makes the C library re-read TZ; without it local time conversion could keep the
        // old zone.
        tzset();
        // The lines below print this as 2026-3-5 9:5:3.007: date and time fields have no zero
        // padding, while milliseconds are padded to three digits.
        clock.wallNanos = unixNanos(2026, 3, 5, 9, 5, 3, 7);
        System::setClockForTesting(&clock);
        // Clears any name left behind so every test starts with no application name.
        setApplicationName(String());
    }
    void TearDown() override {
        System::setClockForTesting(nullptr);
        setApplicationName(String());
        if (hadZone)
            setenv("TZ", savedZone.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

    // The capture spans only this one call, so the returned text is exactly that call's output.
    static std::string logged(const String& category, LogSeverity severity, const char* message) {
        StdoutCapture capture;
        log(category, severity, String(message));
        return capture.text();
    }

    FixedClock clock;
    std::string savedZone;
    bool hadZone = false;
};

TEST_F(LogTest, LineCarriesDateTimeNameCategoryAndWord) {
    setApplicationName(String("ZELVOR_PLUGIN_HOST"));
    EXPECT_EQ(logged(String(), LogSeverity::Error, "Incorrect number of arguments to the host action"),
              "[2026-3-5 9:5:3.007 ZELVOR_PLUGIN_HOST error] Incorrect number of arguments to the host action\n");
    EXPECT_EQ(logged(String("Vendor Product"), LogSeverity::Info, "loaded"),
              "[2026-3-5 9:5:3.007 ZELVOR_PLUGIN_HOST Vendor Product info] loaded\n");
}

TEST_F(LogTest, BlankNameAndCategoryAreLeftOutWithTheirBlank) {
    EXPECT_EQ(logged(String(), LogSeverity::Warning, "w"), "[2026-3-5 9:5:3.007 warning] w\n");
    // A category made only of whitespace counts as blank, just like an empty one.
    EXPECT_EQ(logged(String(" \t"), LogSeverity::Warning, "w"), "[2026-3-5 9:5:3.007 warning] w\n");
    setApplicationName(String("\r\n "));
    EXPECT_EQ(logged(String("cat"), LogSeverity::Warning, "w"), "[2026-3-5 9:5:3.007 cat warning] w\n");
}

TEST_F(LogTest, SeverityWords) {
    const struct {
        int32_t severity;
        const char* word;
    } cases[] = {{2, "info"}, {3, "warning"}, {4, "error"}, {5, "critical"}, {6, "fatal"}, {7, "???"}, {1000, "???"}};
    for (const auto& c : cases) {
        EXPECT_EQ(logged(String(), static_cast<LogSeverity>(c.severity), "m"),
                  std::string("[2026-3-5 9:5:3.007 ") + c.word + "] m\n")
            << c.severity;
    }
}

TEST_F(LogTest, SeveritiesBelowInfoNeitherWriteNorFormat) {
    // The minimum int32 is written as -2147483647 - 1 because 2147483648 does not fit in int.
    for (int32_t severity : {1, 0, -1, -2147483647 - 1}) {
        bool called = false;
        StdoutCapture capture;
        // With the callback form, formatting can be skipped entirely; the test checks that it is
        // never called for these severities.
        log(String(), static_cast<LogSeverity>(severity), [&](StringBuilder& sb) {
            called = true;
            sb << "x";
        });
        EXPECT_EQ(capture.text(), "") << severity;
        EXPECT_FALSE(called) << severity;
    }
}

TEST_F(LogTest, TimeFields) {
    const struct {
        int64_t nanos;
        const char* prefix;
    } cases[] = {
        {unixNanos(2026, 12, 31, 12, 0, 0, 7), "[2026-12-31 12:0:0.007 info] "},
        {unixNanos(2026, 1, 1, 23, 59, 59, 999) + 999999, "[2026-1-1 23:59:59.999 info] "},
        {unixNanos(2026, 6, 15, 0, 0, 0, 0), "[2026-6-15 0:0:0.000 info] "},
        {unixNanos(2026, 6, 15, 10, 10, 10, 10), "[2026-6-15 10:10:10.010 info] "},
    };
    for (const auto& c : cases) {
        clock.wallNanos = c.nanos;
        EXPECT_EQ(logged(String(), LogSeverity::Info, "t"), std::string(c.prefix) + "t\n");
    }
}

// A builder left empty by the callback counts as a blank message even at error severity.
TEST_F(LogTest, CallbackThatAppendsNothingWritesNoLine) {
    StdoutCapture capture;
    log(String(), LogSeverity::Error, [](StringBuilder&) {});
    EXPECT_EQ(capture.text(), "");
}

TEST_F(LogTest, EmptyCallbackThrowsAndWritesNothing) {
    StdoutCapture capture;
    std::function<void(StringBuilder&)> empty;
    // Calling an empty std::function throws; the exception leaves log before anything is written.
    EXPECT_THROW(log(String(), LogSeverity::Error, empty), std::bad_function_call);
    EXPECT_EQ(capture.text(), "");
}

TEST_F(LogTest, BlankMessagesWriteNothing) {
    StdoutCapture capture;
    // Even at fatal severity, empty and whitespace-only messages are dropped by both entry points.
    for (const char* text : {"", " ", "\t\r\n "}) {
        log(String(), LogSeverity::Fatal, String(text));
        logError(String(text));
    }
    logError(String());
    EXPECT_EQ(capture.text(), "");
}

TEST_F(LogTest, LogErrorHasNoCategoryAndErrorWord) {
    StdoutCapture capture;
    logError(String("broken"));
    EXPECT_EQ(capture.text(), "[2026-3-5 9:5:3.007 error] broken\n");
}

TEST_F(LogTest, LineFeedsInTheMessageStayAndOneLineEndIsAdded) {
    // Line feeds inside the message are kept as they are, and one more is always appended.
    EXPECT_EQ(logged(String(), LogSeverity::Info, "a\nb\n"), "[2026-3-5 9:5:3.007 info] a\nb\n\n");
}

TEST_F(LogTest, LongLinesAreWrittenWhole) {
    // A message of over a thousand characters checks that the line is not cut short.
    std::string message(1000, 'x');
    message += "end";
    EXPECT_EQ(logged(String(), LogSeverity::Info, message.c_str()),
              "[2026-3-5 9:5:3.007 info] " + message + "\n");
}

TEST_F(LogTest, LocalTimeFollowsTheTimeZone) {
    // TearDown puts the original TZ back after this test.
    setenv("TZ", "UTC-2", 1); // two hours east of UTC
    tzset();
    EXPECT_EQ(logged(String(), LogSeverity::Info, "z"), "[2026-3-5 11:5:3.007 info] z\n");
}

}  // namespace
