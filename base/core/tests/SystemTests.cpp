/*
 * Tests System's clocks, environment lookup, error texts, per-thread random numbers, process setup
 * and crash simulation. The clock fixture installs a FixedClock through setClockForTesting in
 * SetUp and removes it in TearDown, so each System time call reads its preset values and later
 * tests get the real clocks again. Environment tests work on one variable that the fixture unsets
 * after each test. Death tests run the code in a child process and match what it writes to stderr.
 */
#include <gtest/gtest.h>

#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "base/core/Debug.h"
#include "base/core/Log.h"
#include "base/core/System.h"
#include "support/StdoutCapture.h"

using namespace base::core;

namespace {

// Returns whatever the test last stored in its two fields; the wall value is Unix time in
// nanoseconds.
class FixedClock : public System::ClockSource {
public:
    int64_t wallNanos = 0;
    int64_t monotonic = 0;
    int64_t unixWallNanos() override { return wallNanos; }
    int64_t monotonicNanos() override { return monotonic; }
};

class SystemClockTest : public testing::Test {
protected:
    void SetUp() override { System::setClockForTesting(&clock); }
    void TearDown() override { System::setClockForTesting(nullptr); }
    FixedClock clock;
};

// 2009-04-22 19:24:48 UTC, the origin of the nanosecond wall clock, in Unix seconds.
constexpr int64_t WALL_ORIGIN_UNIX_SECONDS = 1240428288;

TEST_F(SystemClockTest, NanosecondWallClockCountsFromItsOwnOrigin) {
    const struct {
        int64_t unixNanos;
        int64_t expected;
    } cases[] = {
        {WALL_ORIGIN_UNIX_SECONDS * 1000000000LL, 0},
        {(WALL_ORIGIN_UNIX_SECONDS + 1) * 1000000000LL, 1000000000LL},
        {(WALL_ORIGIN_UNIX_SECONDS - 1) * 1000000000LL, -1000000000LL},
        // The designed clock ticks in 100 ns: finer digits are dropped, downwards.
        {WALL_ORIGIN_UNIX_SECONDS * 1000000000LL + 199, 100},
        {WALL_ORIGIN_UNIX_SECONDS * 1000000000LL - 1, -100},
        {0, -WALL_ORIGIN_UNIX_SECONDS * 1000000000LL},
    };
    // The result is the Unix nanoseconds minus the origin, rounded down to a multiple of 100: 199
    // past the origin gives 100, and 1 before it gives -100, not 0.
    for (const auto& c : cases) {
        clock.wallNanos = c.unixNanos;
        EXPECT_EQ(System::getTimeNanos(true), c.expected) << c.unixNanos;
    }
}

TEST_F(SystemClockTest, MillisecondWallClockCountsFrom1601) {
    // At Unix time zero the clock already reads 11644473600000 ms, the span from its origin;
    // anything below a millisecond is dropped, so the extra 999999 ns adds nothing.
    clock.wallNanos = 0;
    EXPECT_EQ(System::getTimeMillis(), 11644473600000LL);
    clock.wallNanos = 1781234567891LL * 1000000 + 999999;
    EXPECT_EQ(System::getTimeMillis(), 1781234567891LL + 11644473600000LL);
}

TEST_F(SystemClockTest, MonotonicClockComesFromTheSameSource) {
    clock.monotonic = 42;
    EXPECT_EQ(System::getTimeNanos(false), 42);
}

TEST(SystemTest, RealClocksMove) {
    const int64_t wall = System::getTimeNanos(true);
    // Some time after 2025 in the designed unit.
    EXPECT_GT(wall, (1735689600LL - WALL_ORIGIN_UNIX_SECONDS) * 1000000000LL);
    const int64_t first = System::getTimeNanos(false);
    EXPECT_GE(System::getTimeNanos(false), first);
}

class SystemEnvTest : public testing::Test {
protected:
    void TearDown() override { unsetenv("ZELVOR_SYSTEM_TEST_VAR"); }
};

TEST_F(SystemEnvTest, UnsetAndEmptyAreBothNotFound) {
    bool found = true;
    unsetenv("ZELVOR_SYSTEM_TEST_VAR");
    EXPECT_TRUE(System::getEnv(String("ZELVOR_SYSTEM_TEST_VAR"), &found).isNull());
    EXPECT_FALSE(found);
    setenv("ZELVOR_SYSTEM_TEST_VAR", "", 1);
    found = true;
    EXPECT_TRUE(System::getEnv(String("ZELVOR_SYSTEM_TEST_VAR"), &found).isNull());
    EXPECT_FALSE(found);
}

TEST_F(SystemEnvTest, ValuesOfAnyLengthComeWhole) {
    // Lengths on both sides of 4096 bytes; the last byte differs from the rest, so a value cut
    // short fails the comparison.
    for (size_t length : {size_t(1), size_t(4095), size_t(5000)}) {
        std::string value(length, 'v');
        value.back() = 'e';
        setenv("ZELVOR_SYSTEM_TEST_VAR", value.c_str(), 1);
        bool found = false;
        const String result = System::getEnv(String("ZELVOR_SYSTEM_TEST_VAR"), &found);
        EXPECT_TRUE(found);
        EXPECT_EQ(result.toUtf8(), value);
    }
    setenv("ZELVOR_SYSTEM_TEST_VAR", "gr\xC3\xBC\xC3\x9F", 1);
    // Six UTF-8 bytes decode to four characters.
    EXPECT_EQ(System::getEnv(String("ZELVOR_SYSTEM_TEST_VAR")).length(), 4);
}

TEST_F(SystemEnvTest, UndecodableValueIsLoggedAndNotFound) {
    setenv("ZELVOR_SYSTEM_TEST_VAR", "bad\xFF", 1);
    bool found = true;
    // Capture starts before the call because the failure is logged to stdout instead of reaching
    // the caller.
    zelvor_test::StdoutCapture capture;
    EXPECT_TRUE(System::getEnv(String("ZELVOR_SYSTEM_TEST_VAR"), &found).isNull());
    const std::string text = capture.text();
    EXPECT_FALSE(found);
    EXPECT_NE(text.find(" error] Error getting environment variable ZELVOR_SYSTEM_TEST_VAR: "), std::string::npos)
        << text;
}

TEST(SystemTest, ErrorTextEndsWithTheCodeInBrackets) {
    // An unknown code gives no message, so only the space and the bracketed code remain.
    EXPECT_EQ(System::getErrorText(2).toUtf8(), "No such file or directory [2]");
    EXPECT_EQ(System::getErrorText(-1).toUtf8(), " [-1]");
    EXPECT_EQ(System::getErrorText(100000).toUtf8(), " [100000]");
}

TEST(SystemTest, LastErrorTextDescribesErrno) {
    errno = EACCES;
    EXPECT_EQ(System::getLastErrorText().toUtf8(), "Permission denied");
    errno = 0;
    // Unlike getErrorText, no code is appended: errno 0 has its own text and an unknown value is
    // shown in hex, 100000 being 0x186A0.
    EXPECT_EQ(System::getLastErrorText().toUtf8(), "No error");
    errno = 100000;
    EXPECT_EQ(System::getLastErrorText().toUtf8(), "Unknown error 0x186A0");
}

TEST(SystemTest, RandomSequencesArePerThread) {
    std::vector<uint32_t> here;
    for (int i = 0; i < 8; ++i)
        here.push_back(System::nextRandom());
    std::vector<uint32_t> there;
    std::thread other([&] {
        for (int i = 0; i < 8; ++i)
            there.push_back(System::nextRandom());
    });
    other.join();
    // Each thread has its own generator, so the two runs of eight differ.
    EXPECT_NE(here, there);
    // Another thread's draws do not advance this thread's generator: the sequence goes on
    // without repeating its start.
    EXPECT_NE(System::nextRandom(), here[0]);
}

TEST(SystemTest, PrepareProcessIgnoresBrokenPipes) {
    // A second call must be harmless.
    System::prepareProcess();
    System::prepareProcess();
    struct sigaction current {};
    sigaction(SIGPIPE, nullptr, &current);
    EXPECT_EQ(current.sa_handler, SIG_IGN);
    System::enableHighResolutionTimer();
}

// Failure texts of the assertion core name the application that the logger knows. Checked in
// a fresh process: other tests replace the assertion core's name source for their own ends.
void printFailureTextWithApplicationName() {
    setApplicationName(String("APP"));
    const std::string text =
        formatAssertionText(String("x"), String(), "void f()", "base/core/System", 1).toUtf8();
    // stderr is what EXPECT_EXIT matches; _Exit then ends the child with code 0 without running
    // exit handlers.
    std::fprintf(stderr, "%s\n", text.c_str());
    std::_Exit(0);
}

TEST(SystemDeathTest, FailureTextsCarryTheApplicationName) {
    EXPECT_EXIT(printFailureTextWithApplicationName(), testing::ExitedWithCode(0),
                "Assertion failed in process \\[APP\\] ");
}

TEST(SystemDeathTest, UnknownCrashModeStopsTheProcess) {
    EXPECT_DEATH(System::simulateCrash(7), "Unknown crash simulation mode");
}

TEST(SystemDeathTest, UncaughtExceptionAndIllegalInstructionModesEndTheProcess) {
    // On a thread of its own nothing stands between the exception and the end of the process
    // (the test framework would catch it on the test's thread).
    EXPECT_DEATH(std::thread([] { System::simulateCrash(3); }).join(), "");
    EXPECT_DEATH(System::simulateCrash(4), "");
}

TEST(SystemDeathTest, ModeZeroIsAnIllegalState) {
    EXPECT_DEATH(System::simulateCrash(0), "Illegal state: simulate crash with illegal state");
}

}  // namespace
