#pragma once

// The launcher's entry point: checks and rewrites the command line, starts the Java
// application and turns every failure into an error message and exit code -1. When the VM
// cannot be created with ZGC it runs the program again without it and passes that exit code
// on. Main thread only.
//
// Exit codes: 0 when the Java application ended normally; -1 for a wrong command line or any
// failure of the start; the child's code after a relaunch without ZGC.

#include <functional>

#include "launcher/LauncherSupport.h"

namespace zelvor::launcher {

// Shown when the command line is not one that the user-facing launcher or the test tooling
// produces.
extern const char* const WRONG_START_MESSAGE;

// argv as main received it (UTF-8).
int runLauncher(int argc, char** argv);

// The same with the two steps that need a Java runtime replaced, for tests of the command
// line rules.
using JavaVmStart = std::function<void(ArgumentList& arguments)>;
using Relaunch = std::function<int(int argc, char** argv)>;
int runLauncher(int argc, char** argv, const JavaVmStart& start, const Relaunch& relaunch);

} // namespace zelvor::launcher
