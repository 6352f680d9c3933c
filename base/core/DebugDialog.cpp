/*
 * Asks the user questions about assertion failures and debugger attachment, first through an
 * external dialog program and then on the console. askQuestion runs the program named by
 * MESSAGE_DIALOG_COMMAND, or "qmessage", with arguments from dialogArguments and maps its exit
 * code to a button id. A bad exit code or a failure to run the program falls back to askOnConsole.
 * showAssertionDialog builds the assertion question and acts on the answer; its Break choice leads
 * to waitForDebugger, which repeats its own question until a debugger is marked attached or the
 * user continues.
 */
#include "base/core/DebugDialog.h"

#include <atomic>
#include <cstdlib>
#include <string>

#include "base/core/AssertionFailedException.h"
#include "base/core/ChildProcess.h"
#include "base/core/Debug.h"
#include "base/core/Exception.h"
#include "base/core/InputStream.h"
#include "base/core/OutputStream.h"
#include "base/core/StringBuilder.h"
#include "base/core/System.h"
#include "base/core/TextEncoding.h"
#include "base/core/platform/DebugPlatform.h"

namespace base::core {

namespace {

// Exit code 101 selects the first button, 102 the second, and so on.
constexpr int32_t kFirstButtonExitCode = 101;

String text(const char* utf8) { return String(utf8); }

// Arguments in order: program, -geometry WxH (800x400 for assertions), -title, -buttons with
// comma-joined labels, an optional -default label, and the message last.
std::vector<String> dialogArguments(const String& program, const DebugMessageDialogOptions& options) {
    std::vector<String> arguments;
    arguments.push_back(program);
    arguments.push_back(text("-geometry"));
    StringBuilder geometry;
    geometry << options.width << "x" << options.height;
    arguments.push_back(geometry.toString());
    // The design computes this title for a null or empty title alike.
    arguments.push_back(text("-title"));
    arguments.push_back(options.title.isNull() ? text("Debug Message Dialog") : options.title);
    arguments.push_back(text("-buttons"));
    StringBuilder labels;
    for (size_t i = 0; i < options.buttonLabels.size(); ++i) {
        if (i > 0) labels << ",";
        labels << options.buttonLabels[i];
    }
    arguments.push_back(labels.toString());
    if (options.hasDefault) {
        // The default is named by label: the first button whose id matches defaultButtonId, else
        // the first label, or a null String when there are no buttons.
        String label = options.buttonLabels.empty() ? String() : options.buttonLabels.front();
        for (size_t i = 0; i < options.buttonIds.size() && i < options.buttonLabels.size(); ++i) {
            if (options.buttonIds[i] == options.defaultButtonId) {
                label = options.buttonLabels[i];
                break;
            }
        }
        arguments.push_back(text("-default"));
        arguments.push_back(label);
    }
    arguments.push_back(options.message);
    return arguments;
}

// Buttons without a matching id answer 0.
int32_t buttonId(const DebugMessageDialogOptions& options, size_t index) {
    return index < options.buttonIds.size() ? options.buttonIds[index] : 0;
}

// One line of the standard input up to a line feed (not part of the line).
// Answers false at the end of the input when nothing was read.
bool readConsoleLine(String& line) {
    InputStream* in = System::in();
    std::string bytes;
    bool any = false;
    try {
        for (;;) {
            // Reads one byte at a time; any becomes true even when the only byte is the line feed,
            // so an empty line still counts as input.
            const int byte = in->readByte();
            any = true;
            if (byte == '\n') break;
            bytes.push_back(static_cast<char>(byte));
        }
    } catch (const EOSException&) {
    } catch (const IOException&) {
    }
    try {
        line = String(bytes.c_str());
    } catch (const IOException&) {
        // Bytes that fail the default decoding are taken as Latin-1 instead of being lost.
        line = String(bytes.c_str(), static_cast<int32_t>(bytes.size()), TextEncoding::LATIN1);
    }
    return any;
}

// endOfInputAnswer: the id to answer once standard input has ended, or null for the
// default button (the first button without one).
int32_t askOnConsole(const DebugMessageDialogOptions& options, const int32_t* endOfInputAnswer) {
    OutputStream* out = System::out();
    if (!options.title.isNull()) {
        out->print(options.title);
        out->print("\n\n");
    }
    out->println(options.message);
    const size_t count = options.buttonLabels.size();
    // With fewer than two buttons there is nothing to choose: the console only pauses, then
    // answers the single button's id, or 0 when there are none.
    if (count < 2) {
        out->println("Press enter to continue");
        out->flush();
        String ignored;
        readConsoleLine(ignored);
        return count == 0 ? 0 : buttonId(options, 0);
    }
    for (;;) {
        for (size_t i = 0; i < count; ++i) {
            StringBuilder choice("    ");
            // Choices are numbered from 1, in button order.
            choice << static_cast<int32_t>(i + 1) << ": " << options.buttonLabels[i];
            out->println(choice.toString());
        }
        out->flush();
        String line;
        const bool gotInput = readConsoleLine(line);
        // No answer can come any more: asking again would spin for ever.
        if (!gotInput && endOfInputAnswer != nullptr) return *endOfInputAnswer;
        if (line.isNull() && options.hasDefault) return options.defaultButtonId;
        // When input has ended and no end-of-input answer was given, the first button's id is
        // taken.
        if (!gotInput) return buttonId(options, 0);
        int32_t number = 0;
        try {
            // A line that is not a number reports the parse failure and lists the choices again;
            // "3" selects index 2.
            number = line.parseInt(10);
        } catch (const NumberFormatException& failure) {
            StringBuilder complaint("Invalid choice: ");
            complaint << failure.getMessage();
            out->println(complaint.toString());
            continue;
        }
        if (number < 1 || static_cast<size_t>(number) > count) {
            out->println("Please enter a valid choice");
            continue;
        }
        return buttonId(options, static_cast<size_t>(number - 1));
    }
}

// Runs the configured debugger on this process and waits for it.
void launchDebugger() {
    const String program = System::getEnv(text("ZELVOR_DEBUGGER_COMMAND"));
    if (program.isNull()) {
        throw ProcessException(text("no debugger command: ZELVOR_DEBUGGER_COMMAND is not set"));
    }
    // Runs "<command> -p <pid>" and blocks until that program exits.
    ChildProcess::runAndWait({program, text("-p"), String::fromInt(platform::currentProcessId())});
}

// The question; endOfInputAnswer as for askOnConsole.
int32_t askQuestion(const DebugMessageDialogOptions& options, const int32_t* endOfInputAnswer) {
    String program = System::getEnv(text("MESSAGE_DIALOG_COMMAND"));
    if (program.isNull()) program = text("qmessage");
    try {
        const int32_t exitCode = ChildProcess::runAndWait(dialogArguments(program, options));
        // The index is computed in 64 bits and bounds-checked, so negative or very large exit
        // codes cannot select a button; exit code 103 gives index 2, the third button.
        const int64_t index = static_cast<int64_t>(exitCode) - kFirstButtonExitCode;
        if (index >= 0 && index < static_cast<int64_t>(options.buttonLabels.size())) {
            return buttonId(options, static_cast<size_t>(index));
        }
        StringBuilder complaint;
        complaint << program << " returned a bad exit code";
        System::err()->println(complaint.toString());
    } catch (const Exception& failure) {
        // ProcessException when the program cannot be started, IOException on the way.
        StringBuilder complaint("Error invoking ");
        complaint << program << ": " << failure.getMessage();
        System::err()->println(complaint.toString());
    }
    // Reached after a bad exit code or a failure to run the program.
    return askOnConsole(options, endOfInputAnswer);
}

}  // namespace

int32_t showDebugMessageDialog(const DebugMessageDialogOptions& options) {
    return askQuestion(options, nullptr);
}

int32_t showAssertionDialog(const String& condition, const String& message, const char* function,
                            const char* file, int32_t line, bool* ignoredFlag) {
    enum : int32_t { Skip = 0, SkipAlways = 1, Throw = 2, Abort = 3, Break = 4, DisableAll = 5 };
    const String failureText = formatAssertionText(condition, message, function, file, line);

    DebugMessageDialogOptions options;
    options.title = text("Assertion Failed");
    options.message = failureText;
    options.width = 800;
    options.height = 400;
    const auto addButton = [&](const char* label, int32_t id) {
        options.buttonLabels.push_back(text(label));
        options.buttonIds.push_back(id);
    };
    addButton("Skip", Skip);
    // Skip Always appears only with an ignored flag, so console numbering shifts: without a flag,
    // choice 2 is Throw rather than Skip Always.
    if (ignoredFlag != nullptr) addButton("Skip Always", SkipAlways);
    addButton("Throw", Throw);
    addButton("Abort", Abort);
    addButton("Break", Break);
    addButton("Disable All", DisableAll);
    options.hasDefault = true;
    // An empty line, or a dialog closed on its default, breaks into the debugger.
    options.defaultButtonId = Break;

    switch (showDebugMessageDialog(options)) {
    case Skip:
        return 0;
    case SkipAlways:
        // Stored through std::atomic_ref, the same way beginCheck and isIgnored read the flag, so
        // other threads skip the site from now on.
        if (ignoredFlag != nullptr) std::atomic_ref<bool>(*ignoredFlag).store(true);
        return 0;
    case Throw:
        throw AssertionFailedException(failureText);
    case Abort:
        // abortProcess does not return, so this case never falls into Break.
        abortProcess(message, file, line);
    case Break:
        waitForDebugger();
        // 1 is returned only after waiting for a debugger.
        return 1;
    case DisableAll:
        disableAllAssertions();
        return 0;
    default:
        System::err()->println("Unknown option chosen");
        waitForDebugger();
        return 1;
    }
}

void waitForDebugger() {
    enum : int32_t { Abort = 0, Break = 1, Launch = 2, Continue = 3 };
    // Once a debugger is marked attached, later calls return at once without asking.
    while (!isDebuggerAttached()) {
        DebugMessageDialogOptions options;
        options.title = text("Attach debugger");
        StringBuilder question("You can now attach a debugger to process ");
        question << platform::currentProcessId()
                 << ":\n\nClick Break if you have manually attached a debugger to this process\n\n"
                    "Click Launch Debugger to launch a debugger and connect to this process.\n\n";
        options.message = question.toString();
        options.buttonLabels = {text("Abort"), text("Break"), text("Launch Debugger"), text("Continue")};
        options.buttonIds = {Abort, Break, Launch, Continue};
        options.hasDefault = true;
        options.defaultButtonId = Launch;

        // At the end of the console input the default "Launch Debugger" would be taken
        // again and again (without a debugger command it fails every time): nobody can
        // answer any more, so the process goes on.
        const int32_t continueAnswer = Continue;
        const int32_t answer = askQuestion(options, &continueAnswer);
        switch (answer) {
        case Abort:
            // Ends the process directly, with no abort report.
            std::abort();
        case Break:
            setDebuggerAttached();
            break;
        case Launch:
            try {
                launchDebugger();
                // Marked attached only when the launch throws no ProcessException; other
                // exceptions leave this function.
                setDebuggerAttached();
            } catch (const ProcessException& failure) {
                StringBuilder complaint("Error launching debugger");
                complaint << ": " << failure.getMessage();
                System::err()->println(complaint.toString());
            }
            break;
        case Continue:
            return;
        default: {
            StringBuilder complaint("Invalid choice chosen: ");
            complaint << answer;
            System::err()->println(complaint.toString());
            // Unknown answers print the complaint and ask again.
            break;
        }
        }
    }
}

}  // namespace base::core
