#pragma once
// AssertionsFile: collects failing assertions in the file named by the
// environment variable "ZELVOR_CPP_ASSERTS_FILE", for test runs that must go
// on after a failure. It is the recorder behind recordAssertionInFile() from
// the start of every program (the assertion core's constant default), so a
// program records whether or not it calls applicationStarting.
//
// The file is opened by the first failure (or abort) of the process, and only
// once: an unset variable or a failed attempt is not retried. It is appended
// to (several processes may share one file), one record per line:
//   application name TAB file TAB line TAB condition TAB message
// Fields are written as they are; a tab or line feed inside them is not escaped.
//
// Threads: any thread. Opening is serialised by a process-wide recursive lock
// (an assertion met while opening finds the attempt made and is not
// recorded); each record is one println on a thread-safe stream, so records
// of different threads never interleave.
#include <cstdint>

#include "base/core/String.h"

namespace base::core {

class AssertionsFile {
public:
    AssertionsFile() = delete;

    // True when the failure was recorded and nothing else needs to happen
    // (false while a debugger is attached: the handler must still see it).
    static bool record(const String& condition, const String& message, const char* file, int32_t line);
};

}  // namespace base::core
