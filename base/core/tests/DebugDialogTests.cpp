/*
 * Tests showDebugMessageDialog, showAssertionDialog and waitForDebugger, using the fake dialog
 * program named by MESSAGE_DIALOG_COMMAND. The program records each run's arguments and exits with
 * codes read from a file. The exit codes show that 101 picks the first button and each further
 * code the next one; codes outside the buttons fall back to a console question. Console cases run
 * in child processes whose standard input, output and error are files. The assertion and debugger
 * cases also run in children, because their answers can throw, abort or change process-wide state,
 * so each child's exit status encodes what happened.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/core/AssertionFailedException.h"
#include "base/core/Debug.h"
#include "base/core/DebugDialog.h"
#include "base/core/String.h"
#include "support/ChildMode.h"
#include "support/TemporaryFolder.h"

using base::core::AssertionFailedException;
using base::core::DebugMessageDialogOptions;
using base::core::String;
using zelvor_test::ChildMode;
using zelvor_test::TemporaryFolder;

namespace {

// A stand-in for the dialog program: it appends its arguments after the
// program name (one per line with '~' for a line feed, then "--") to the
// file "args" beside itself and exits with the next code of
// the blank-separated list in the file "codes".
constexpr const char* kFakeDialog = R"(#!/bin/sh
dir=$(dirname "$0")
n=$(cat "$dir/count" 2>/dev/null || echo 0)
echo $((n + 1)) > "$dir/count"
{ for a in "$@"; do printf '%s' "$a" | tr '\n' '~'; echo; done; echo --; } >> "$dir/args"
set -- $(cat "$dir/codes")
shift "$n"
exit "$1"
)";

// The mode 0755 lets the dialog code run the script directly.
void writeScript(const std::string& path, const char* text) {
    TemporaryFolder::writeFile(path, text);
    ::chmod(path.c_str(), 0755);
}

// Labels and ids are paired by position, so the number of labels should match the number of ids.
DebugMessageDialogOptions question(std::vector<const char*> labels, std::vector<int32_t> ids) {
    DebugMessageDialogOptions options;
    options.title = String("Question");
    options.message = String("What now?");
    for (const char* label : labels) options.buttonLabels.emplace_back(label);
    options.buttonIds = std::move(ids);
    return options;
}

// The arguments of each run of the fake program.
std::vector<std::vector<std::string>> runsOf(const std::string& argsFile) {
    // Starts with one open run. Each "--" closes the current run and opens a new one, so the empty
    // run left after the last "--" is popped at the end; an empty file gives no runs.
    std::vector<std::vector<std::string>> runs(1);
    const std::string text = TemporaryFolder::readFile(argsFile);
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end - start);
        if (line == "--") {
            runs.emplace_back();
        } else {
            runs.back().push_back(line);
        }
        start = end + 1;
    }
    runs.pop_back();
    return runs;
}

class DebugDialogTest : public testing::Test {
protected:
    DebugDialogTest() {
        // Each test gets a fresh script and variable. The destructor unsets the variable so later
        // tests are not affected.
        writeScript(folder / "dialog", kFakeDialog);
        ::setenv("MESSAGE_DIALOG_COMMAND", (folder / "dialog").c_str(), 1);
    }
    ~DebugDialogTest() override { ::unsetenv("MESSAGE_DIALOG_COMMAND"); }

    // The script uses this file's first code on its first run, its second on the next run, and so
    // on.
    void answer(const std::string& codes) const { TemporaryFolder::writeFile(folder / "codes", codes); }
    std::vector<std::vector<std::string>> runs() const { return runsOf(folder / "args"); }

    TemporaryFolder folder;
};

TEST_F(DebugDialogTest, PassesTheQuestionAsArguments) {
    answer("102");
    DebugMessageDialogOptions options = question({"Yes", "No", "Maybe"}, {7, 8, 9});
    options.width = 800;
    options.height = 400;
    options.hasDefault = true;
    options.defaultButtonId = 9;
    // Exit code 102 is the second button, so its id 8 is returned. The default is passed by its
    // label, "Maybe" for id 9, and the message comes last.
    EXPECT_EQ(base::core::showDebugMessageDialog(options), 8);
    const std::vector<std::string> expected{
        "-geometry", "800x400", "-title", "Question", "-buttons", "Yes,No,Maybe", "-default",
        "Maybe", "What now?"};
    ASSERT_EQ(runs().size(), 1u);
    EXPECT_EQ(runs()[0], expected);
}

TEST_F(DebugDialogTest, DefaultArgumentsAndAnUnknownDefaultId) {
    answer("101");
    DebugMessageDialogOptions options = question({"A", "B"}, {1, 2});
    options.title = String();
    options.hasDefault = true;
    // An empty title becomes "Debug Message Dialog" and the size defaults to 400x300.
    options.defaultButtonId = 42;  // no button has it: the first label is named
    EXPECT_EQ(base::core::showDebugMessageDialog(options), 1);
    const std::vector<std::string> expected{"-geometry", "400x300",  "-title", "Debug Message Dialog",
                                            "-buttons",  "A,B",     "-default", "A",
                                            "What now?"};
    EXPECT_EQ(runs()[0], expected);
}

// ---- The console: the children read their answers from a file on standard input.

// args: input file, output file, error file, scenario
ZELVOR_CHILD_MODE(consoleQuestion) {
    // argv holds the input, output and error files and then the scenario; the button id chosen is
    // the exit status.
    const int in = ::open(argv[0], O_RDONLY);
    const int out = ::open(argv[1], O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(in, STDIN_FILENO);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    const std::string scenario = argv[3];
    DebugMessageDialogOptions options;
    if (scenario == "assertionButtons") {
        options = question({"Skip", "Skip Always", "Throw", "Abort", "Break", "Disable All"}, {0, 1, 2, 3, 4, 5});
        options.hasDefault = true;
        options.defaultButtonId = 4;
    } else if (scenario == "oneButton") {
        options = question({"OK"}, {17});
    } else {
        // Any other scenario name, such as "twoButtons", gives buttons A and B with ids 10 and 20.
        options = question({"A", "B"}, {10, 20});
    }
    return base::core::showDebugMessageDialog(options);
}

class DebugConsoleTest : public testing::Test {
protected:
    ~DebugConsoleTest() override { ::unsetenv("MESSAGE_DIALOG_COMMAND"); }

    int ask(const std::string& scenario, const std::string& input) {
        TemporaryFolder::writeFile(folder / "in", input);
        return ChildMode::runAndWait(ChildMode::commandFor(
            "consoleQuestion", {folder / "in", folder / "out", folder / "err", scenario}));
    }
    std::string out() const { return TemporaryFolder::readFile(folder / "out"); }
    std::string err() const { return TemporaryFolder::readFile(folder / "err"); }

    TemporaryFolder folder;
};

int countOf(const std::string& text, const std::string& piece) {
    int count = 0;
    // Each search restarts one character past the last match, so overlapping matches are counted
    // as well.
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++count;
    return count;
}

TEST_F(DebugConsoleTest, AMissingProgramFallsBackToTheConsole) {
    ::setenv("MESSAGE_DIALOG_COMMAND", (folder / "no-such-program").c_str(), 1);
    // An empty line takes the default id 4, the fifth label. Choices are shown 1-based with four
    // spaces in front, and the output holds nothing else.
    EXPECT_EQ(ask("assertionButtons", "\n"), 4);  // the default, "Break"
    EXPECT_EQ(countOf(err(), "Error invoking " + (folder / "no-such-program") + ": Could not spawn process: "), 1)
        << err();
    const std::string expectedStart =
        "Question\n\nWhat now?\n    1: Skip\n    2: Skip Always\n    3: Throw\n    4: Abort\n    5: Break\n"
        "    6: Disable All\n";
    EXPECT_EQ(out(), expectedStart);
}

TEST_F(DebugConsoleTest, ABadExitCodeFallsBackToTheConsole) {
    writeScript(folder / "dialog", kFakeDialog);
    ::setenv("MESSAGE_DIALOG_COMMAND", (folder / "dialog").c_str(), 1);
    // With two buttons, 101 and 102 are valid. Count is removed so the script starts from its only
    // code; each fallback then reads "2" and returns id 20.
    for (const char* code : {"100", "103"}) {  // below the first button, one past the last
        TemporaryFolder::writeFile(folder / "codes", code);
        ::unlink((folder / "count").c_str());
        EXPECT_EQ(ask("twoButtons", "2\n"), 20);
        EXPECT_EQ(err(), (folder / "dialog") + " returned a bad exit code\n");
    }
}

TEST_F(DebugConsoleTest, AsksAgainUntilTheAnswerIsValid) {
    ::setenv("MESSAGE_DIALOG_COMMAND", (folder / "no-such-program").c_str(), 1);
    // "0", "7" and "-1" are out of range, "abc" is not a number, and " 2 " is accepted despite its
    // spaces, giving button 2, id 1. The list is printed before each of the five prompts.
    EXPECT_EQ(ask("assertionButtons", "0\n7\n-1\nabc\n 2 \n"), 1);
    EXPECT_EQ(countOf(out(), "Please enter a valid choice\n"), 3) << out();
    EXPECT_EQ(countOf(out(), "Invalid choice: Invalid number: abc\n"), 1) << out();
    EXPECT_EQ(countOf(out(), "    6: Disable All\n"), 5);
}

TEST_F(DebugConsoleTest, OneButtonTakesAnyLine) {
    ::setenv("MESSAGE_DIALOG_COMMAND", (folder / "no-such-program").c_str(), 1);
    EXPECT_EQ(ask("oneButton", "whatever\n"), 17);
    EXPECT_EQ(out(), "Question\n\nWhat now?\nPress enter to continue\n");
}

TEST_F(DebugConsoleTest, TheEndOfInputWithoutDefaultTakesTheFirstButton) {
    ::setenv("MESSAGE_DIALOG_COMMAND", (folder / "no-such-program").c_str(), 1);
    // "9" is rejected, then the end of input with no default gives the first id, 10.
    EXPECT_EQ(ask("twoButtons", "9\n"), 10);
    EXPECT_EQ(countOf(out(), "Please enter a valid choice\n"), 1);
}

TEST_F(DebugConsoleTest, AnEmptyVariableRunsQmessageFromTheSearchPath) {
    // A "qmessage" of our own, found first on the search path.
    ::mkdir((folder / "bin").c_str(), 0755);
    writeScript(folder / "bin/qmessage", kFakeDialog);
    TemporaryFolder::writeFile(folder / "bin/codes", "102");
    const std::string originalPath = std::getenv("PATH");
    ::setenv("PATH", ((folder / "bin") + ":" + originalPath).c_str(), 1);
    ::setenv("MESSAGE_DIALOG_COMMAND", "", 1);
    // The dialog code looks up qmessage through the search path; code 102 picks B, id 20. The
    // standard input is empty and never read.
    EXPECT_EQ(ask("twoButtons", ""), 20);
    ::setenv("PATH", originalPath.c_str(), 1);
    EXPECT_EQ(runsOf(folder / "bin/args").size(), 1u);
}

// args: output file, error file, scenario. Standard input is at its end, there is no
// dialog program and no debugger command. The alarm turns a question that comes back for
// ever into a failed run instead of a hanging test.
ZELVOR_CHILD_MODE(debugQuestionAtEndOfInput) {
    ::alarm(20);
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open(argv[0], O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(argv[1], O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(in, STDIN_FILENO);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    ::setenv("MESSAGE_DIALOG_COMMAND", "/nonexistent/zelvor-no-dialog", 1);
    ::unsetenv("ZELVOR_DEBUGGER_COMMAND");
    const std::string scenario = argv[2];
    int32_t result = 0;
    if (scenario == "assertion") {
        bool ignored = false;
        result = base::core::showAssertionDialog(String("x > 0"), String(), "void f()", "base/core/F", 7,
                                                 &ignored);
    } else {
        base::core::waitForDebugger();
    }
    // The result is the handler's answer plus 10 when a debugger counts as attached afterwards.
    return (base::core::isDebuggerAttached() ? 10 : 0) + result;
}

TEST(DebugQuestionTest, AtTheEndOfInputTheAttachQuestionContinues) {
    struct Case {
        const char* scenario;
        int expected;  // the handler's answer; 10 more when a debugger counted as attached
    };
    // The assertion question takes its default "Break", which asks the attach question.
    for (const Case& c : {Case{"waitForDebugger", 0}, Case{"assertion", 1}}) {
        SCOPED_TRACE(c.scenario);
        TemporaryFolder folder;
        EXPECT_EQ(ChildMode::runAndWait(ChildMode::commandFor(
                      "debugQuestionAtEndOfInput", {folder / "out", folder / "err", c.scenario})),
                  c.expected);
        const std::string out = TemporaryFolder::readFile(folder / "out");
        EXPECT_EQ(countOf(out, "Attach debugger\n\n"), 1) << out;
        EXPECT_EQ(countOf(TemporaryFolder::readFile(folder / "err"), "Error launching debugger"), 0);
    }
}

// ---- The assertion dialog and the wait for a debugger, driven by the fake program.

// args: scenario; the exit code tells what happened.
ZELVOR_CHILD_MODE(assertionDialog) {
    // The status encodes the outcome: 50 when the throw carries the condition and the message, 51
    // when it does not, 60 plus the answer when assertions were disabled, 70 plus the answer when
    // a debugger counts as attached, and 10 more when the flag was set.
    const std::string scenario = argv[0];
    bool ignored = false;
    const String condition("x > 0");
    const String message("x went negative");
    int32_t result = -1;
    try {
        result = base::core::showAssertionDialog(condition, message, "void f()", "base/core/F", 7,
                                                 scenario == "withoutFlag" ? nullptr : &ignored);
    } catch (const AssertionFailedException& thrown) {
        return thrown.getText().toUtf8().find("Condition: x > 0\nx went negative") != std::string::npos ? 50 : 51;
    }
    if (!base::core::areAssertionsEnabled()) return 60 + result;
    if (base::core::isDebuggerAttached()) return 70 + result;
    return (ignored ? 10 : 0) + result;
}

class AssertionDialogTest : public DebugDialogTest {
protected:
    int run(const std::string& scenario, const std::string& codes) {
        answer(codes);
        // The child inherits the MESSAGE_DIALOG_COMMAND set by the fixture's constructor, so it
        // runs the fake program from this folder.
        return ChildMode::runAndWait(ChildMode::commandFor("assertionDialog", {scenario}));
    }
};

TEST_F(AssertionDialogTest, EachButtonDoesItsPart) {
    struct Case {
        const char* scenario;
        const char* codes;
        int expected;
    };
    // With a flag the buttons are Skip, Skip Always, Throw, Abort, Break, Disable All.
    const Case cases[] = {
        {"withFlag", "101", 0},       // Skip
        {"withFlag", "102", 10},      // Skip Always: the flag is set
        {"withFlag", "103", 50},      // Throw
        {"withFlag", "106", 60},      // Disable All
        {"withoutFlag", "102", 50},   // no "Skip Always": the second button is Throw
        {"withFlag", "105 102", 71},  // Break, then "Break" in the attach question
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.scenario) + " " + c.codes);
        ::unlink((folder / "count").c_str());
        ::unlink((folder / "args").c_str());
        // In "105 102", 105 is Break and 102 is Break in the attach question, whose buttons are
        // Abort, Break, Launch Debugger and Continue; the debugger then counts as attached and the
        // answer is 1, giving 71.
        EXPECT_EQ(run(c.scenario, c.codes), c.expected);
    }
}

TEST_F(AssertionDialogTest, AsksWithTheAssertionButtons) {
    EXPECT_EQ(run("withoutFlag", "101"), 0);
    // The arguments are the geometry at index 1, the title at 3, the button labels at 5, the
    // default label at 7 and the message at 8. Without a flag the "Skip Always" button is left
    // out.
    const std::vector<std::string> arguments = runs().at(0);
    ASSERT_EQ(arguments.size(), 9u);
    EXPECT_EQ(arguments[1], "800x400");
    EXPECT_EQ(arguments[3], "Assertion Failed");
    EXPECT_EQ(arguments[5], "Skip,Throw,Abort,Break,Disable All");
    EXPECT_EQ(arguments[7], "Break");
    EXPECT_EQ(arguments[8].rfind("Assertion failed in process ", 0), 0u) << arguments[8];
}

TEST_F(AssertionDialogTest, LaunchesTheConfiguredDebugger) {
    writeScript(folder / "debugger", "#!/bin/sh\necho \"$@\" > \"$(dirname \"$0\")/debugger-args\"\n");
    ::setenv("ZELVOR_DEBUGGER_COMMAND", (folder / "debugger").c_str(), 1);
    // Break, then "Launch Debugger".
    EXPECT_EQ(run("withFlag", "105 103"), 71);
    ::unsetenv("ZELVOR_DEBUGGER_COMMAND");
    const std::string debuggerArgs = TemporaryFolder::readFile(folder / "debugger-args");
    EXPECT_EQ(debuggerArgs.rfind("-p ", 0), 0u) << debuggerArgs;
    const std::vector<std::vector<std::string>> questions = runs();
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_EQ(questions[1][3], "Attach debugger");
    EXPECT_EQ(questions[1][5], "Abort,Break,Launch Debugger,Continue");
    EXPECT_EQ(questions[1][7], "Launch Debugger");
    // The attach question keeps the default size, while the assertion question is 800x400.
    EXPECT_EQ(questions[1][1], "400x300");
    // The message after the process id; the fake program shows each line feed as '~'.
    const std::string& attach = questions[1][8];
    EXPECT_EQ(attach.rfind("You can now attach a debugger to process ", 0), 0u);
    EXPECT_EQ(attach.substr(attach.find(':')),
              ":~~Click Break if you have manually attached a debugger to this process~~"
              "Click Launch Debugger to launch a debugger and connect to this process.~~");
}

TEST_F(AssertionDialogTest, WithoutADebuggerCommandTheQuestionComesAgain) {
    ::unsetenv("ZELVOR_DEBUGGER_COMMAND");
    // Break, "Launch Debugger" (fails), then "Continue": no debugger attached.
    EXPECT_EQ(run("withFlag", "105 103 104"), 1);
    EXPECT_EQ(runs().size(), 3u);
}

}  // namespace
