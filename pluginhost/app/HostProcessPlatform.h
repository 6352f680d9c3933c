#pragma once

// The few operating-system calls of the program entry, kept behind neutral names.
// Threads: the program's first thread.

#include <cstdint>

// Raises the process's scheduling priority (best effort; a refusal is ignored).
void raiseProcessPriority();

// Terminates the process at once with code, without exit handlers or static destructors.
[[noreturn]] void terminateProcessNow(int32_t code);
