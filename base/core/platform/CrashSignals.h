#pragma once
// The platform side of the crash handler: catching the fatal faults and
// writing the report with async-signal-safe calls only.
//
// Threads: installCrashSignals is called by the start-up thread; the report
// runs on whichever thread faults or aborts. A ThreadCrashStack lives on the
// thread it serves.
#include <cstdint>
#include <string>

namespace base::core::platform {

// Everything the report needs, made before any fault can happen. A plan is
// never freed: a fault on another thread may be reading it.
struct CrashReportPlan {
    std::string crashPath;        // UTF-8 native path
    std::string infoPath;         // UTF-8 native path
    std::string applicationName;  // empty when blank
};

// Makes plan the one reports use and catches the fatal faults.
void installCrashSignals(const CrashReportPlan* plan);

// Gives the calling thread an alternate signal stack of its own while crash
// signals are caught, so that a stack overflow on it is reported too (the
// signal stack set up at installation serves only the installing thread).
// Does nothing when no handler is installed or the thread has a signal stack
// already. Made at the start of a thread's entry, destroyed at its end.
class ThreadCrashStack {
public:
    ThreadCrashStack() noexcept;
    ~ThreadCrashStack();
    ThreadCrashStack(const ThreadCrashStack&) = delete;
    ThreadCrashStack& operator=(const ThreadCrashStack&) = delete;

private:
    void* mMemory = nullptr;
};

// Writes the report of the installed plan (nothing without one): the dump at the crash
// path, then the information file. fromSignal says that address is the faulting
// instruction of a signal context, where the dump's stack starts; otherwise the stack
// starts at the caller.
void writeCrashReport(uint32_t code, uint64_t address, bool fromSignal) noexcept;

// The Windows exception code that a fatal signal stands for.
uint32_t exceptionCodeForSignal(int signal, int signalCode) noexcept;

}  // namespace base::core::platform
