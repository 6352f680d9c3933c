/*
 * Checks that failing assertions are written as tab-separated records to the file named by
 * ZELVOR_CPP_ASSERTS_FILE. Each test sets the variable in this process and then runs one child
 * mode in a separate process through ChildMode, which inherits it. The child sends its standard
 * output and error into files in the temporary folder, installs a counting handler, fails
 * assertions and exits with the handler's call count. The parent then reads the record file and
 * both captured outputs. Exit 0 means the file took the failures; a nonzero count means they went
 * to the handler and standard error instead.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/core/Application.h"
#include "base/core/Debug.h"
#include "base/core/String.h"
#include "support/ChildMode.h"
#include "support/TemporaryFolder.h"

using base::core::String;
using zelvor_test::ChildMode;
using zelvor_test::TemporaryFolder;

namespace {

// The children of these tests write their standard output and error into
// files named by their first two arguments.
void redirectOutput(const char* outPath, const char* errPath) {
    // O_TRUNC empties the capture files on every child run, so out() and err() only ever show the
    // latest child.
    const int out = ::open(outPath, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(errPath, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    ::close(out);
    ::close(err);
}

// Counts handler calls in each child process; the child modes return it as their exit code.
int gHandlerCalls = 0;
// Ignores every argument and only counts the call.
int32_t countingHandler(const String&, const String&, const char*, const char*, int32_t, bool*) {
    ++gHandlerCalls;
    return 0;
}

// Two failing sites; answers how often the handler ran (the process goes on).
ZELVOR_CHILD_MODE(assertTwice) {
    // argv holds only the arguments after the mode: the two capture paths from run(), then any
    // extra ones.
    redirectOutput(argv[0], argv[1]);
    base::core::applicationStarting(String("ASSERT_TEST"), false, nullptr);
    base::core::pushAssertionHandler(&countingHandler);
    // The tab inside the message must reach the record unescaped.
    CORE_ASSERT_MSG(1 + 1 == 3, "arithmetic\tis off");
    CORE_ASSERT(false);
    // Gives 0 when both failures went to the file and 2 when both reached the handler.
    return gHandlerCalls;
}

// The variable is set only after the first failure: the file is not opened then.
ZELVOR_CHILD_MODE(setFileTooLate) {
    redirectOutput(argv[0], argv[1]);
    base::core::applicationStarting(String("ASSERT_TEST"), false, nullptr);
    base::core::pushAssertionHandler(&countingHandler);
    // The variable is still unset here, so this failure reaches the handler.
    CORE_ASSERT(false);
    ::setenv("ZELVOR_CPP_ASSERTS_FILE", argv[2], 1);
    // This failure also reaches the handler, because the variable is read only once; the exit is 2
    // and no file exists.
    CORE_ASSERT(false);
    return gHandlerCalls;
}

// With a debugger attached, failures are recorded and still handled.
ZELVOR_CHILD_MODE(assertWithDebugger) {
    redirectOutput(argv[0], argv[1]);
    base::core::applicationStarting(String("ASSERT_TEST"), false, nullptr);
    base::core::pushAssertionHandler(&countingHandler);
    // With a debugger attached, the test expects one record and exit 1: the failure is both
    // recorded and handled.
    base::core::setDebuggerAttached();
    CORE_ASSERT(false);
    return gHandlerCalls;
}

// A program that never calls applicationStarting (a tool, a test program): its
// failures are recorded all the same, without an application name.
ZELVOR_CHILD_MODE(assertWithoutStarting) {
    // applicationStarting is skipped, so the record starts with an empty name field.
    redirectOutput(argv[0], argv[1]);
    base::core::pushAssertionHandler(&countingHandler);
    CORE_ASSERT_MSG(false, "never started");
    return gHandlerCalls;
}

ZELVOR_CHILD_MODE(abortWithoutMessage) {
    redirectOutput(argv[0], argv[1]);
    base::core::applicationStarting(String("ASSERT_TEST"), false, nullptr);
    // The empty message becomes an empty last field after "Abort"; the process does not return.
    base::core::abortProcess(String(), "base/core/Somewhere", 12);
}

class AssertionsFileTest : public testing::Test {
protected:
    // Removes the variable from this process so that later tests and their children do not inherit
    // it.
    ~AssertionsFileTest() override { ::unsetenv("ZELVOR_CPP_ASSERTS_FILE"); }

    int run(const std::string& mode, const std::vector<std::string>& extra = {}) {
        // The capture paths always come first, so any extras start at argv[2] in the child.
        std::vector<std::string> args{folder / "out.txt", folder / "err.txt"};
        args.insert(args.end(), extra.begin(), extra.end());
        // Answers the child's exit code.
        return ChildMode::runAndWait(ChildMode::commandFor(mode, args));
    }
    std::string out() const { return TemporaryFolder::readFile(folder / "out.txt"); }
    std::string err() const { return TemporaryFolder::readFile(folder / "err.txt"); }

    TemporaryFolder folder;
};

// Splits on '\n' and drops no content; a trailing newline adds no empty element, and empty text
// gives an empty vector. Example: "a\nb\n" gives {"a", "b"}.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        result.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return result;
}

// "ASSERT_TEST<tab>base/core/tests/AssertionsFileTests<tab>LINE<tab>" + rest
bool isRecord(const std::string& record, const std::string& rest) {
    const std::string start = "ASSERT_TEST\tbase/core/tests/AssertionsFileTests\t";
    // The minimum length leaves room for rest, at least one digit and its tab.
    if (record.rfind(start, 0) != 0 || record.size() < start.size() + rest.size() + 2) return false;
    if (record.compare(record.size() - rest.size(), rest.size(), rest) != 0) return false;
    // The middle field, for example "46\t" in
    // "ASSERT_TEST\tbase/core/tests/AssertionsFileTests\t46\tfalse\t" with rest "false\t", must be
    // digits followed by a single tab.
    const std::string line = record.substr(start.size(), record.size() - start.size() - rest.size());
    return line.size() >= 2 && line.back() == '\t' &&
           line.find_first_not_of("0123456789") == line.size() - 1;
}

// The search resumes one character past each match start, so overlapping occurrences are counted
// too.
int countOf(const std::string& text, const std::string& piece) {
    int count = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++count;
    return count;
}

TEST_F(AssertionsFileTest, RecordsFailuresAndGoesOnWithoutHandler) {
    // Neither "new" nor "dir" exists yet, so the directories must be created before the file.
    const std::string file = folder / "new/dir/asserts.txt";
    ::setenv("ZELVOR_CPP_ASSERTS_FILE", file.c_str(), 1);

    EXPECT_EQ(run("assertTwice"), 0);  // no handler ran

    const std::vector<std::string> records = lines(TemporaryFolder::readFile(file));
    ASSERT_EQ(records.size(), 2u);
    // Fields as they are: the tab inside the message is not escaped.
    EXPECT_TRUE(isRecord(records[0], "1 + 1 == 3\tarithmetic\tis off")) << records[0];
    // No message: the last field is empty.
    EXPECT_TRUE(isRecord(records[1], "false\t")) << records[1];
    // Opened once: one notice; nothing about the failures on standard error.
    EXPECT_EQ(countOf(out(), "Failing assertions for ASSERT_TEST process "), 1) << out();
    // The notice names the full path of the record file.
    EXPECT_NE(out().find(" will be written to " + file + "\n"), std::string::npos) << out();
    EXPECT_EQ(err(), "");
}

TEST_F(AssertionsFileTest, AProgramThatNeverStartsAsAnApplicationRecordsToo) {
    const std::string file = folder / "asserts.txt";
    ::setenv("ZELVOR_CPP_ASSERTS_FILE", file.c_str(), 1);
    EXPECT_EQ(run("assertWithoutStarting"), 0);  // recorded: no handler ran
    const std::vector<std::string> records = lines(TemporaryFolder::readFile(file));
    ASSERT_EQ(records.size(), 1u);
    // No application name: the record starts with the tab before the file.
    EXPECT_EQ(records[0].rfind("\t", 0), 0u) << records[0];
    EXPECT_NE(records[0].find("base/core/tests/AssertionsFileTests\t"), std::string::npos) << records[0];
    const std::string end = "\tfalse\tnever started";
    ASSERT_GE(records[0].size(), end.size());
    EXPECT_EQ(records[0].substr(records[0].size() - end.size()), end) << records[0];
    EXPECT_EQ(err(), "");
}

TEST_F(AssertionsFileTest, TwoProcessesAppendToOneFile) {
    const std::string file = folder / "asserts.txt";
    ::setenv("ZELVOR_CPP_ASSERTS_FILE", file.c_str(), 1);
    EXPECT_EQ(run("assertTwice"), 0);
    EXPECT_EQ(countOf(out(), "Failing assertions for ASSERT_TEST"), 1);
    EXPECT_EQ(run("assertTwice"), 0);
    // The count is 1 again because the second child truncated out.txt; the second notice replaced
    // the first.
    EXPECT_EQ(countOf(out(), "Failing assertions for ASSERT_TEST"), 1);
    // Four lines show that the second process appended to the file rather than truncating it.
    EXPECT_EQ(lines(TemporaryFolder::readFile(file)).size(), 4u);
}

TEST_F(AssertionsFileTest, AnEmptyValueMeansNoFile) {
    ::setenv("ZELVOR_CPP_ASSERTS_FILE", "", 1);
    // An empty value opens no file, so both failures reach the handler and standard error.
    EXPECT_EQ(run("assertTwice"), 2);
    EXPECT_EQ(countOf(err(), "Assertion failed in process [ASSERT_TEST] "), 2) << err();
    EXPECT_EQ(out(), "");
}

TEST_F(AssertionsFileTest, TheFileIsTriedOnlyOnce) {
    const std::string file = folder / "late.txt";
    // The path goes in as argv[2], and the child sets it only after its first failure.
    EXPECT_EQ(run("setFileTooLate", {file}), 2);
    EXPECT_FALSE(TemporaryFolder::exists(file));
}

TEST_F(AssertionsFileTest, AFileThatCannotBeMadeIsReportedAndFailuresAreHandled) {
    // A plain file named "plain" means no directory can be created under it.
    TemporaryFolder::writeFile(folder / "plain", "");
    const std::string file = folder / "plain/sub/asserts.txt";
    ::setenv("ZELVOR_CPP_ASSERTS_FILE", file.c_str(), 1);
    EXPECT_EQ(run("assertTwice"), 2);
    EXPECT_EQ(countOf(err(), "Error creating file for writing failing assertions to file " + file +
                                 ": Could not create directory " + (folder / "plain") + ": File exists\n"),
              1)
        << err();
    EXPECT_EQ(countOf(err(), "Assertion failed in process "), 2);
}

TEST_F(AssertionsFileTest, WithADebuggerAttachedTheHandlerStillRuns) {
    const std::string file = folder / "asserts.txt";
    ::setenv("ZELVOR_CPP_ASSERTS_FILE", file.c_str(), 1);
    // Exit 1 together with one record shows the failure went both to the file and to the handler.
    EXPECT_EQ(run("assertWithDebugger"), 1);
    EXPECT_EQ(lines(TemporaryFolder::readFile(file)).size(), 1u);
}

TEST_F(AssertionsFileTest, AnAbortIsRecordedWithAnEmptyMessage) {
    const std::string file = folder / "asserts.txt";
    ::setenv("ZELVOR_CPP_ASSERTS_FILE", file.c_str(), 1);
    // The abort ends the child, so its exit code is never 0.
    EXPECT_NE(run("abortWithoutMessage"), 0);
    EXPECT_EQ(TemporaryFolder::readFile(file), "ASSERT_TEST\tbase/core/Somewhere\t12\tAbort\t\n");
    EXPECT_NE(err().find("Abort in process [ASSERT_TEST] "), std::string::npos) << err();
    EXPECT_EQ(err().find("\n\n\nLocation"), std::string::npos) << "no message line expected";
    // No crash handler was installed: the abort leaves no crash report.
    EXPECT_EQ(out().find("crash"), std::string::npos) << out();
}

}  // namespace
