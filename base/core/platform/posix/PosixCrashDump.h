#pragma once
// The crash dump of POSIX systems, which have no minidump: a text file that holds the
// faulting thread's stack (each address with its module, the offset in it and, where the
// module's symbol tables tell, the function) and the process's module map as
// /proc/self/maps gives it.
//
// Everything here runs inside a signal handler: plain system calls (open, read, write,
// mmap, close) and no allocation, no lock, no C library formatting. The stack is taken
// with backtrace(), whose one-time set-up (loading the unwinder) prepareCrashDump does
// at installation.
//
// Threads: prepareCrashDump on the installing thread; writeCrashDump on the thread that
// faults or aborts.
#include <cstdint>

#include "base/core/platform/CrashSignals.h"

namespace base::core::platform {

// Runs the stack walker once, so that its first use inside a handler allocates nothing.
void prepareCrashDump() noexcept;

// Writes the dump to the open descriptor file. faultPc is the address of the faulting
// instruction when a signal context gave one (the stack is shown from that frame on),
// 0 otherwise (the stack is shown from the caller on). Answers false when the file could
// not be written in full.
bool writeCrashDump(int file, const CrashReportPlan& plan, uint32_t code, uint64_t address,
                    uint64_t faultPc) noexcept;

}  // namespace base::core::platform
