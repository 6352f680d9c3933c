/*
 * Tests ChildProcess by running this test binary again in child modes that report through their
 * exit code. The static runAndWait spawns and waits in one call and reports failures as
 * ProcessException. An instance runs one child through start, waitForExit and terminate, records
 * the exit code, and its destructor ends and reaps the child. Tests that change SIGPIPE or SIGCHLD
 * restore the previous action before their checks.
 */
#include "base/core/ChildProcess.h"

#include "base/core/Exception.h"
#include "support/ChildMode.h"
#include "support/StdoutCapture.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

using namespace base::core;
using zelvor_test::ChildMode;

// Exits through exit() itself: a negative result of a child mode would make the
// test main run the tests instead.
ZELVOR_CHILD_MODE(exitWith) { std::exit(argc == 1 ? std::atoi(argv[0]) : 100); }

// Ends only through a signal.
ZELVOR_CHILD_MODE(sleepForever) {
    for (;;) pause();
}

// Exits 0 when the arguments arrived exactly as "a b", "c\td", "" and "\"q\"".
ZELVOR_CHILD_MODE(expectArguments) {
    const char* expected[] = {"a b", "c\td", "", "\"q\""};
    // A wrong count gives 10 + argc, and the first differing argument i gives 20 + i, so the exit
    // code shows what went wrong.
    if (argc != 4) return 10 + argc;
    for (int i = 0; i < 4; ++i)
        if (std::strcmp(argv[i], expected[i]) != 0) return 20 + i;
    return 0;
}

// Exits 0 when SIGPIPE has its default disposition and is not blocked.
ZELVOR_CHILD_MODE(expectDefaultSigpipe) {
    struct sigaction action {};
    // With null new values, sigaction and sigprocmask only read the current state.
    sigaction(SIGPIPE, nullptr, &action);
    sigset_t mask;
    sigprocmask(SIG_BLOCK, nullptr, &mask);
    if (action.sa_handler != SIG_DFL) return 1;
    if (sigismember(&mask, SIGPIPE)) return 2;
    return 0;
}

namespace {

std::vector<String> childCommand(const std::string& mode, const std::vector<std::string>& args = {}) {
    std::vector<String> command;
    for (const std::string& part : ChildMode::commandFor(mode, args)) command.push_back(String(part.c_str()));
    return command;
}

// waitpid fails with ECHILD only when pid is no longer a child that can be waited for, meaning it
// has already been reaped.
bool processIsGone(int32_t pid) {
    int status = 0;
    return waitpid(pid, &status, WNOHANG) < 0 && errno == ECHILD;
}

}  // namespace

TEST(ChildProcessTest, RunAndWaitAnswersTheEightBitExitCode) {
    struct Case {
        const char* returned;
        int32_t expected;
    };
    // Only the low eight bits survive: -1 becomes 255 and 256 becomes 0.
    const Case cases[] = {{"0", 0}, {"3", 3}, {"255", 255}, {"-1", 255}, {"256", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.returned);
        EXPECT_EQ(c.expected, ChildProcess::runAndWait(childCommand("exitWith", {c.returned})));
    }
}

TEST(ChildProcessTest, ArgumentsReachTheChildUnchangedAndUnquoted) {
    // Blanks, a tab, an empty string and quotes must all arrive as separate, unchanged arguments.
    EXPECT_EQ(0, ChildProcess::runAndWait(childCommand("expectArguments", {"a b", "c\td", "", "\"q\""})));
}

TEST(ChildProcessTest, ChildStartsWithDefaultSigpipeEvenWhenThisProcessIgnoresIt) {
    struct sigaction ignore {}, previous{};
    ignore.sa_handler = SIG_IGN;
    // SIGPIPE stays ignored in this process through both launch paths and is restored before the
    // checks.
    sigaction(SIGPIPE, &ignore, &previous);
    int32_t waited = ChildProcess::runAndWait(childCommand("expectDefaultSigpipe"));
    SmartPtr<ChildProcess> started = new ChildProcess();
    started->start(childCommand("expectDefaultSigpipe"));
    int32_t startedCode = started->waitForExit();
    sigaction(SIGPIPE, &previous, nullptr);
    EXPECT_EQ(0, waited);
    EXPECT_EQ(0, startedCode);
}

TEST(ChildProcessTest, SpawnFailuresNameTheProgramAndTheReason) {
    try {
        ChildProcess::runAndWait({String("/nonexistent/zelvor-program"), String("x")});
        FAIL() << "no exception";
    } catch (const ProcessException& e) {
        EXPECT_EQ(String("Could not spawn process: /nonexistent/zelvor-program Reason: No such file or directory"),
                  e.getMessage());
    }
    SmartPtr<ChildProcess> child = new ChildProcess();
    try {
        child->start({String("/nonexistent/zelvor-program")});
        FAIL() << "no exception";
    } catch (const IOException& e) {
        // start reports failure with its own message and exception type, unlike runAndWait.
        EXPECT_EQ(String("Could not launch process"), e.getMessage());
    }
    EXPECT_FALSE(child->hasProcess());
    // An empty command gives std::out_of_range from start but ProcessException from runAndWait.
    EXPECT_THROW(child->start({}), std::out_of_range);
    EXPECT_THROW(ChildProcess::runAndWait({}), ProcessException);
}

TEST(ChildProcessTest, RunAndWaitWhoseWaitFailsThrowsInsteadOfAnsweringACode) {
    // With SIGCHLD ignored the system reaps children itself, so the wait finds none.
    struct sigaction ignore {}, previous{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGCHLD, &ignore, &previous);
    std::vector<String> command = childCommand("exitWith", {"3"});
    std::string message;
    try {
        ChildProcess::runAndWait(command);
    } catch (const ProcessException& e) {
        message = e.getMessage().toUtf8();
    }
    sigaction(SIGCHLD, &previous, nullptr);
    // The spawn succeeded, but the wait failure is reported with the same "Could not spawn
    // process" prefix and the ECHILD reason.
    EXPECT_EQ("Could not spawn process: " + command[0].toUtf8() + " Reason: No child processes", message);
}

TEST(ChildProcessTest, StartLogsTheCommandWithTwoBlanksBeforeTheProgram) {
    zelvor_test::StdoutCapture capture;
    SmartPtr<ChildProcess> child = new ChildProcess();
    EXPECT_THROW(child->start({String("/nonexistent/x y"), String("z")}), IOException);
    // The program and its arguments are joined with single blanks, and "x y" is not quoted.
    EXPECT_NE(capture.text().find(" info] About to start the following process:  /nonexistent/x y z\n"),
              std::string::npos)
        << capture.text();
}

TEST(ChildProcessTest, WaitForExitRecordsTheChildsOwnCodeAndGivesTheChildUp) {
    SmartPtr<ChildProcess> child = new ChildProcess();
    // 0 before any start.
    EXPECT_EQ(0, child->getProcessId());
    child->start(childCommand("exitWith", {"7"}));
    int32_t pid = child->getProcessId();
    EXPECT_GT(pid, 0);
    EXPECT_EQ(7, child->waitForExit());
    EXPECT_EQ(7, child->getExitCode());
    EXPECT_FALSE(child->hasProcess());
    // waitForExit has reaped the child.
    EXPECT_TRUE(processIsGone(pid));
    // Without a child the recorded code is answered again; terminate does nothing.
    child->terminate(1);
    EXPECT_EQ(7, child->waitForExit());
}

TEST(ChildProcessTest, TerminatedChildRecordsTheTerminationCode) {
    SmartPtr<ChildProcess> child = new ChildProcess();
    child->start(childCommand("sleepForever"));
    child->terminate(1);
    EXPECT_EQ(1, child->waitForExit());
}

TEST(ChildProcessTest, ChildThatEndedBeforeTerminateKeepsItsOwnCode) {
    SmartPtr<ChildProcess> child = new ChildProcess();
    child->start(childCommand("exitWith", {"9"}));
    int32_t pid = child->getProcessId();
    siginfo_t info{};
    // Waits until the child has ended but leaves it unreaped, so terminate meets a finished
    // process; its own code 9 wins over 1.
    waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);  // ended, not reaped
    child->terminate(1);
    EXPECT_EQ(9, child->waitForExit());
}

TEST(ChildProcessTest, TerminateFromAnotherThreadReleasesAWaitingOwner) {
    SmartPtr<ChildProcess> child = new ChildProcess();
    child->start(childCommand("sleepForever"));
    // Ends the child while the main thread is blocked in waitForExit.
    std::thread killer([&] { child->terminate(1); });
    EXPECT_EQ(1, child->waitForExit());
    killer.join();
}

TEST(ChildProcessTest, DestructorEndsAndReapsARunningOrFinishedChild) {
    for (const char* mode : {"sleepForever", "exitWith"}) {
        SCOPED_TRACE(mode);
        SmartPtr<ChildProcess> child = new ChildProcess();
        // Both modes get "4": exitWith exits with it and sleepForever ignores it.
        child->start(childCommand(mode, {"4"}));
        int32_t pid = child->getProcessId();
        // Dropping the last reference runs the destructor, which must leave nothing to reap.
        child = nullptr;
        EXPECT_TRUE(processIsGone(pid));
    }
    // The destructor must also cope with a child that was never started.
    SmartPtr<ChildProcess> neverStarted = new ChildProcess();
    neverStarted = nullptr;
}
