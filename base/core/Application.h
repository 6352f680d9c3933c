#pragma once
// Application start-up: every program calls applicationStarting at the start
// of its entry point, before any other thread runs. It names the application
// for log lines and failure texts, prepares the process (on POSIX systems:
// SIGPIPE ignored), seeds the C library's random numbers and, when asked,
// installs the crash handler with the crash path taken from the environment
// variable APPNAME_CRASH_DUMP_FILE (APPNAME.mdmp when that is blank).
//
// Threads: the start-up thread, before other threads run. Calling it again
// replaces the name and the callback and, with the flag, installs the crash
// handler again.
#include "base/core/String.h"

namespace base::core {

// shutdownCallback is kept for the process; the base library never calls it.
void applicationStarting(const String& appName, bool withCrashHandler, void (*shutdownCallback)());

}  // namespace base::core
