#pragma once
// The crash handler: when a program switches it on at start-up
// (applicationStarting), a fatal fault or an abort leaves an information file
// beside the crash path, naming the exception code and address:
//   Unhandled Exception
//   ExceptionCode:0xC0000005
//   ExceptionAddress:0x00000000004012AB
// Codes are those of the Windows exceptions that the faults stand for (on
// POSIX systems each fatal signal is mapped to its counterpart). The same
// text goes to the standard output. Where Windows writes a minidump at the
// crash path, POSIX systems write a text dump there: the faulting thread's
// stack (module, offset and function of each frame) and the module map. A
// crash path that cannot be created ends the report with nothing written.
//
// The report is prepared when the handler is installed, and written with
// plain system calls only, so that it works inside a signal handler.
//
// Threads: install before other threads run; the report runs on the faulting
// thread (or the one that aborts) while other threads go on.
#include <cstddef>
#include <cstdint>

#include "base/core/String.h"

namespace base::core {

// Exception codes of the reports.
inline constexpr uint32_t kAccessViolation = 0xC0000005u;
inline constexpr uint32_t kAssertionFailure = 0xC0000420u;

// Installs the handler for a crash path (native). A blank path is logged as
// an error and nothing is installed.
void installCrashHandler(const String& path);

// Writes the report for the current state, when a handler is installed, and
// returns (abortProcess then ends the process).
void writeCrashDumpOnAbort();

// The information file of a crash path: the extension (from the last '.'
// that no '/' follows) replaced by ".info"; without an extension ".info" is
// appended. Computed on the native text, so an absolute path stays absolute.
String crashInfoPath(const String& crashPath);

// The information text. The buffer form is safe inside a signal handler; it
// answers the length, truncated to the buffer (no terminator is written).
String formatCrashInformation(uint32_t code, uint64_t address);
size_t formatCrashInformation(char* buffer, size_t size, uint32_t code, uint64_t address) noexcept;

}  // namespace base::core
