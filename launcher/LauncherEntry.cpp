/*
 * Checks the command line, starts the Java application through the supplied start step and turns
 * each outcome into an exit code. An ordinary start must begin with "splash <handle>" or
 * "no-splash"; a test run is recognised by "--run-tests" anywhere and passes through unchanged. A
 * ZgcNotAvailableError from the start leads to exactly one relaunch, and failures of that relaunch
 * are reported like start failures.
 */
#include "launcher/LauncherEntry.h"

#include <algorithm>

#include "base/core/Exception.h"
#include "base/core/Log.h"
#include "base/core/StringBuilder.h"
#include "launcher/JavaVmStarter.h"
#include "launcher/LauncherPlatform.h"

namespace zelvor::launcher {

using base::core::String;

const char* const WRONG_START_MESSAGE =
    "Zelvor Studio should be launched using Zelvor Studio.exe and not ZelvorStudioApp.exe\n"
    "If you pinned Zelvor Studio to the taskbar in pre release version Zelvor Studio 5.3.10 then please "
    "install a later version and then pin.\n"
    "Otherwise if you want to pin a version that you have copied to another folder then simply drag "
    "\"Zelvor Studio.exe\" to your taskbar instead.";

namespace {

const char* const APPLICATION_USER_MODEL_ID = "Zelvor.Studio!ZelvorStudio";

// A POSIX parent sees -1 as exit status 255, since only the low 8 bits are kept.
constexpr int EXIT_FAILURE_CODE = -1;

void setApplicationIdentity()
{
    if (LauncherPlatform::isRunningFromPackage()) {
        logInfo(String("Running via an msix installation so not setting the app user model id"));
        return;
    }
    base::core::StringBuilder message;
    message << "Initializing application user model id with \"" << APPLICATION_USER_MODEL_ID << "\"";
    logInfo(message.toString());
    LauncherPlatform::setApplicationUserModelId(APPLICATION_USER_MODEL_ID);
}

// Steps inside the failure handler: the command line rules and the start. Returns the exit
// code.
int checkArgumentsAndStart(int argc, char** argv, const JavaVmStart& start)
{
    ArgumentList arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.push_back(String(argv[i]));
    }
    // No arguments at all means the program was started directly rather than through the launcher.
    if (arguments.empty()) {
        showErrorMessage(String(WRONG_START_MESSAGE));
        return EXIT_FAILURE_CODE;
    }
    const bool runTests = std::any_of(arguments.begin(), arguments.end(),
                                      [](const String& argument) { return argument.compare("--run-tests") == 0; });
    // In a test run no argument is consumed, so the first one also stays.
    if (runTests) {
        logInfo(String("Launching Zelvor Studio for running tests"));
    } else {
        const String first = arguments.front();
        arguments.erase(arguments.begin());
        // For example, "splash 1234 --x" leaves the arguments "--x -DsplashHWND=1234": the handle
        // becomes a property appended after the remaining arguments.
        if (first.compare("splash") == 0) {
            if (arguments.empty()) {
                base::core::logError(String("Expected splash HWND as second argument"));
                return EXIT_FAILURE_CODE;
            }
            base::core::StringBuilder splash;
            splash << "-DsplashHWND=" << arguments.front();
            arguments.erase(arguments.begin());
            arguments.push_back(splash.toString());
        } else if (first.compare("no-splash") != 0) {
            showErrorMessage(String(WRONG_START_MESSAGE));
            return EXIT_FAILURE_CODE;
        }
    }
    // Returns only after the Java application has ended. Success is 0 whatever Java did; only an
    // exception leads to -1.
    start(arguments);
    return 0;
}

// Reports a failure that escaped the relaunch itself (the child could not be started).
int reportFailure(const char* what)
{
    String message;
    try {
        // Building the String from what() throws when the bytes are not UTF-8, hence the fallback
        // text.
        message = String(what);
    } catch (const base::core::Exception&) {
        // Not UTF-8: the type of failure is all that can be told.
        message = String("std::exception");
    }
    showErrorMessage(message);
    return EXIT_FAILURE_CODE;
}

} // namespace

int runLauncher(int argc, char** argv)
{
    return runLauncher(argc, argv, &startJavaVm, &relaunchWithoutZgc);
}

// ZgcNotAvailableError derives from std::exception, so its handler must come before the
// std::exception one or the relaunch would never run.
int runLauncher(int argc, char** argv, const JavaVmStart& start, const Relaunch& relaunch)
{
    setApplicationIdentity();
    try {
        return checkArgumentsAndStart(argc, argv, start);
    } catch (const ZgcNotAvailableError&) {
        try {
            // The child's exit code is passed on as this process's own.
            return relaunch(argc, argv);
        } catch (const base::core::Exception& e) {
            showErrorMessage(e.getMessage());
        } catch (const std::exception& e) {
            return reportFailure(e.what());
        }
        return EXIT_FAILURE_CODE;
    } catch (const base::core::Exception& e) {
        showErrorMessage(e.getMessage());
        return EXIT_FAILURE_CODE;
    } catch (const std::exception& e) {
        return reportFailure(e.what());
    }
}

} // namespace zelvor::launcher
