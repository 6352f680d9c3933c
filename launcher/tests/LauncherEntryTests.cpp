/*
 * Tests runLauncher by building a C-style argv and swapping in a fake Java start and a fake
 * relaunch, then checking the exit code, the argument list the start got, the messages sent to the
 * error reporter, the relaunch argv and the captured log. SetUp installs a reporter that records
 * every message in shown, and TearDown puts the previous reporter back. The recorded state
 * persists across runs inside one test, so table-driven tests clear it between cases.
 */
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "LauncherTestSupport.h"
#include "base/core/Exception.h"
#include "launcher/JavaVmStarter.h"
#include "launcher/LauncherEntry.h"

namespace zelvor::launcher {
namespace {

using base::core::String;

// Runs the entry point on a command line with the Java start and the relaunch replaced, and
// records what they and the error reporter were given.
class LauncherEntryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // setErrorReporter returns the reporter it replaces; keeping it lets TearDown restore it
        // so the lambda capturing this is not left installed after the fixture is gone.
        mPreviousReporter = setErrorReporter([this](const String& message) { shown.push_back(message.toUtf8()); });
    }

    void TearDown() override { setErrorReporter(mPreviousReporter); }

    int run(std::vector<std::string> commandLine, const JavaVmStart& start)
    {
        // A program path goes in front so the listed arguments start at argv[1] as in a real
        // start; argc counts it too.
        commandLine.insert(commandLine.begin(), "bin/ZelvorStudioApp");
        std::vector<char*> argv;
        for (std::string& argument : commandLine) {
            // data() gives writable pointers into each string; they stay valid because commandLine
            // is not changed again before runLauncher returns.
            argv.push_back(argument.data());
        }
        // Null entry after the argc pointers, as a C main receives.
        argv.push_back(nullptr);
        // The capture spans the whole call so every log line runLauncher writes ends up in log.
        testing::StandardOutputCapture output;
        const int code = runLauncher(static_cast<int>(commandLine.size()), argv.data(), start,
                                     [this](int argc, char** received) {
                                         // Keeps the exact argc entries the relaunch receives, so
                                         // tests can compare them with the original command line
                                         // including argv[0].
                                         relaunchedWith = std::vector<std::string>(received, received + argc);
                                         return relaunchResult();
                                     });
        log = output.text();
        return code;
    }

    int run(const std::vector<std::string>& commandLine)
    {
        // Default start: copies the received list as UTF-8; emplace marks that the start was
        // called even when the list is empty, e.g. {"no-splash"} yields an engaged empty vector.
        return run(commandLine, [this](ArgumentList& arguments) {
            startedWith.emplace();
            for (const String& argument : arguments) {
                startedWith->push_back(argument.toUtf8());
            }
        });
    }

    std::vector<std::string> shown;
    // Disengaged means the start was never called, which differs from a call with an empty list.
    std::optional<std::vector<std::string>> startedWith;
    std::optional<std::vector<std::string>> relaunchedWith;
    // An arbitrary code so a test can see the relaunch result passed through unchanged; a test may
    // replace it with one that throws.
    std::function<int()> relaunchResult = [] { return 7; };
    std::string log;

private:
    ErrorReporter mPreviousReporter;
};

TEST_F(LauncherEntryTest, CommandLineRules)
{
    using Args = std::vector<std::string>;
    struct Case
    {
        Args commandLine;
        int exitCode;
        std::optional<Args> started;  // the list startJavaVm receives; none when not called
        bool wrongStartShown;
    };
    // Per the rows: with --run-tests the list reaches the start unchanged; otherwise "splash" N is
    // dropped and -DsplashHWND=N is appended, and "no-splash" is dropped. The first word must
    // match exactly and case-sensitively, or the wrong-start message is reported. "splash" with no
    // value ends with -1 but reports nothing.
    const Case cases[] = {
        {{}, -1, std::nullopt, true},
        {{"--run-tests"}, 0, Args{"--run-tests"}, false},
        {{"splash", "77", "--run-tests"}, 0, Args{"splash", "77", "--run-tests"}, false},
        {{"no-splash", "--headless", "--run-tests"}, 0, Args{"no-splash", "--headless", "--run-tests"}, false},
        {{"splash", "77", "--headless"}, 0, Args{"--headless", "-DsplashHWND=77"}, false},
        {{"splash", "0x1a2b"}, 0, Args{"-DsplashHWND=0x1a2b"}, false},
        {{"no-splash"}, 0, Args{}, false},
        {{"no-splash", "--asserts"}, 0, Args{"--asserts"}, false},
        {{"splash"}, -1, std::nullopt, false},
        {{"Splash", "77"}, -1, std::nullopt, true},
        {{"--headless"}, -1, std::nullopt, true},
        {{"no-splash-please"}, -1, std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.commandLine));
        // Fixture state carries over between iterations, so shown and startedWith are cleared per
        // case; relaunchedWith is not, since it must stay empty in every case.
        shown.clear();
        startedWith.reset();
        EXPECT_EQ(run(c.commandLine), c.exitCode);
        EXPECT_EQ(startedWith, c.started);
        EXPECT_EQ(shown, c.wrongStartShown ? std::vector<std::string>{WRONG_START_MESSAGE} : std::vector<std::string>{});
        EXPECT_FALSE(relaunchedWith.has_value());
        // The test expects this line for every case, rejected command lines included.
        EXPECT_TRUE(testing::contains(log, "info] Initializing application user model id with "
                                           "\"Zelvor.Studio!ZelvorStudio\"\n"))
            << log;
    }
}

TEST_F(LauncherEntryTest, LogLinesOfTheSpecialStarts)
{
    // "splash" without a value writes its error line exactly once.
    run({"splash"});
    EXPECT_EQ(testing::countOf(log, " error] Expected splash HWND as second argument\n"), 1) << log;
    run({"--run-tests"});
    EXPECT_EQ(testing::countOf(log, " info] Launching Zelvor Studio for running tests\n"), 1) << log;
}

TEST_F(LauncherEntryTest, WrongStartMessageIsTheFixedText)
{
    // Pins the message word for word, so any change to the text must also change this test.
    EXPECT_EQ(std::string(WRONG_START_MESSAGE),
              "Zelvor Studio should be launched using Zelvor Studio.exe and not ZelvorStudioApp.exe\n"
              "If you pinned Zelvor Studio to the taskbar in pre release version Zelvor Studio 5.3.10 then please "
              "install a later version and then pin.\n"
              "Otherwise if you want to pin a version that you have copied to another folder then simply drag "
              "\"Zelvor Studio.exe\" to your taskbar instead.");
}

TEST_F(LauncherEntryTest, FailuresOfTheStartBecomeMessagesAndMinusOne)
{
    // The IOException message and the runtime_error what() both reach the reporter unchanged and
    // in call order, and each run returns -1.
    EXPECT_EQ(run({"no-splash"}, [](ArgumentList&) { throw base::core::IOException(String("Couldn't create Java VM\n")); }),
              -1);
    EXPECT_EQ(run({"no-splash"}, [](ArgumentList&) { throw std::runtime_error("bad allocation"); }), -1);
    EXPECT_EQ(shown, (std::vector<std::string>{"Couldn't create Java VM\n", "bad allocation"}));
    EXPECT_FALSE(relaunchedWith.has_value());
}

TEST_F(LauncherEntryTest, ArgumentThatIsNotUtf8EndsTheStart)
{
    // "\xC3" is a lone lead byte and not valid UTF-8; the start is never called and exactly one
    // message is reported.
    EXPECT_EQ(run({"no-splash", "\xC3"}), -1);
    EXPECT_FALSE(startedWith.has_value());
    ASSERT_EQ(shown.size(), 1u);
}

TEST_F(LauncherEntryTest, ZgcFailureRelaunchesWithTheCommandLineAsReceived)
{
    // ZgcNotAvailableError from the start leads to a relaunch with the argv as received, argv[0]
    // included, and its result 7 becomes the exit code with nothing reported.
    const int code = run({"splash", "77", "--asserts"}, [](ArgumentList&) { throw ZgcNotAvailableError(); });
    EXPECT_EQ(code, 7);
    EXPECT_EQ(relaunchedWith, (std::vector<std::string>{"bin/ZelvorStudioApp", "splash", "77", "--asserts"}));
    EXPECT_TRUE(shown.empty());
}

TEST_F(LauncherEntryTest, RelaunchThatCannotStartIsReported)
{
    // Here the relaunch itself throws; its message is reported and runLauncher returns -1.
    relaunchResult = []() -> int { throw base::core::IOException(String("Could not launch process")); };
    EXPECT_EQ(run({"no-splash"}, [](ArgumentList&) { throw ZgcNotAvailableError(); }), -1);
    EXPECT_EQ(shown, std::vector<std::string>{"Could not launch process"});
}

} // namespace
} // namespace zelvor::launcher
