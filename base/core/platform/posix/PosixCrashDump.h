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
#include <cstddef>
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

// The function of the ELF module file at path (a shared object or a position-independent
// program) that holds the load-relative address, from the file's symbol table, else its
// dynamic one; absolute is used instead for a program linked at a fixed address. Writes the
// name (at most nameCapacity - 1 characters, terminated, anything unprintable as '?') and the
// offset into the function. False when no function holds it or the file is unusable: no
// regular file, not a 64-bit ELF file, or tables beyond its end. The file is only mapped;
// nothing in it is trusted to be aligned or in bounds. The dump's frames use it.
bool findModuleSymbol(const char* path, uint64_t relative, uint64_t absolute, char* name, size_t nameCapacity,
                      uint64_t& symbolOffset) noexcept;

}  // namespace base::core::platform
