#pragma once
// The platform side of the crash handler: catching the fatal faults and
// writing the report with async-signal-safe calls only.
//
// Threads: installCrashSignals is called by the start-up thread; the report
// runs on whichever thread faults or aborts.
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

// Writes the report of the installed plan (nothing without one).
void writeCrashReport(uint32_t code, uint64_t address) noexcept;

// The Windows exception code that a fatal signal stands for.
uint32_t exceptionCodeForSignal(int signal, int signalCode) noexcept;

}  // namespace base::core::platform
