#pragma once
// The debug question: one modal question to a developer, asked through an
// external dialog program or, when that cannot be used, on the console. On
// top of it sit the interactive assertion handler and the wait for a
// debugger; the host pushes the handler only when started for debugging.
//
// The dialog program is named by the environment variable
// "MESSAGE_DIALOG_COMMAND" ("qmessage" from the search path when unset or
// empty) and is run as
//   PROGRAM -geometry WxH -title TITLE -buttons L1,L2,... [-default LABEL] MESSAGE
// It exits with 101 + the index of the clicked button; any other exit code
// counts as failure and the console asks instead.
//
// A debugger is launched only through the program named by the environment
// variable "ZELVOR_DEBUGGER_COMMAND", run as PROGRAM -p PID and waited for.
//
// Threads: a question blocks only its calling thread; two threads asking at
// once start two dialog programs or share the console.
#include <cstdint>
#include <vector>

#include "base/core/String.h"

namespace base::core {

struct DebugMessageDialogOptions {
    String title;
    String message;
    std::vector<String> buttonLabels;  // in display order
    std::vector<int32_t> buttonIds;    // the id answered for the label at the same index
    int32_t width = 400;
    int32_t height = 300;
    bool hasDefault = false;
    int32_t defaultButtonId = 0;
};

// The id of the chosen button; blocks until the user answers.
int32_t showDebugMessageDialog(const DebugMessageDialogOptions& options);

// The AssertionHandler that asks the user: Skip, Skip Always (only with an
// ignored flag), Throw (AssertionFailedException), Abort, Break (waits for a
// debugger; the answer is 1) and Disable All.
int32_t showAssertionDialog(const String& condition, const String& message, const char* function,
                            const char* file, int32_t line, bool* ignoredFlag);

// Returns once a debugger is reported attached or the user chooses to go on.
// When the question falls back to the console and standard input has ended,
// the answer is "Continue": nobody can answer any more.
void waitForDebugger();

}  // namespace base::core
