#pragma once

// Starting the workstation's Java application: finds the installation from the program's
// own path, loads the embedded runtime's VM library, has the folders and options built,
// creates the Java VM through the JNI invocation interface, calls the static main(String[])
// of the application's main class with the remaining launcher arguments, and destroys the VM
// when the application has ended. When the VM cannot be created with ZGC, the entry point
// runs the launcher once more without it (relaunchWithoutZgc).
//
// Everything runs on the process's main thread: the VM is created there, every JNI call is
// made there, and the thread blocks there until the Java application has ended.

#include <exception>

#include "launcher/LauncherSupport.h"

namespace zelvor::launcher {

// Thrown by startJavaVm when ZGC was chosen and the VM could not be created with it; only the
// entry point catches it, and answers with relaunchWithoutZgc.
class ZgcNotAvailableError : public std::exception
{
};

// Returns after the Java main method returned and the VM was destroyed. Throws
// base::core::IOException for every failure (logged first) or ZgcNotAvailableError.
// Changes arguments as the option builder does; what is left is passed to main.
void startJavaVm(ArgumentList& arguments);

// Sets ZELVOR_DISABLE_ZGC=1 for this process, runs this program file again (its own path,
// not a search for argv[0]: the working folder has changed by now) with argv[1..] as
// received, waits for it and returns its exit code.
int relaunchWithoutZgc(int argc, char** argv);

} // namespace zelvor::launcher
