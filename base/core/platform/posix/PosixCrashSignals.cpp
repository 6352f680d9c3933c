// POSIX crash signals: SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT are caught
// on an alternate stack (so that a stack overflow can still be reported), the
// dump and the report are written with async-signal-safe calls only (see
// PosixCrashDump.h), and the signal is raised
// again with its default action, so the process ends as it would have.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "base/core/CrashHandler.h"
#include "base/core/platform/CrashSignals.h"
#include "base/core/platform/posix/PosixCrashDump.h"

namespace base::core::platform {

namespace {

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr size_t kAlternateStackSize = 64 * 1024;

std::atomic<const CrashReportPlan*> gPlan{nullptr};
// Local time = UTC + this, taken when the handler was installed: the time
// zone cannot be asked safely inside a signal handler.
std::atomic<long> gUtcOffsetSeconds{0};
std::atomic<bool> gReporting{false};

// A line assembled on the stack and written with one write(2).
class SafeLine {
public:
    void add(const char* text) noexcept {
        while (*text != '\0' && mLength < sizeof mBuffer) mBuffer[mLength++] = *text++;
    }
    void add(const std::string& text) noexcept { add(text.c_str()); }
    void addBytes(const char* bytes, size_t count) noexcept {
        for (size_t i = 0; i < count && mLength < sizeof mBuffer; ++i) mBuffer[mLength++] = bytes[i];
    }
    void addNumber(long value, int minimumDigits = 1) noexcept {
        char digits[24];
        int count = 0;
        unsigned long magnitude = value < 0 ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
        do {
            digits[count++] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0 || count < minimumDigits);
        if (value < 0) add("-");
        while (count > 0) addBytes(&digits[--count], 1);
    }
    void writeTo(int descriptor) const noexcept {
        size_t done = 0;
        while (done < mLength) {
            const ssize_t written = ::write(descriptor, mBuffer + done, mLength - done);
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) return;
            done += static_cast<size_t>(written);
        }
    }

private:
    char mBuffer[8192];
    size_t mLength = 0;
};

// Civil date from days since 1970-01-01 (proleptic Gregorian calendar).
void civilFromDays(long days, long& year, long& month, long& day) noexcept {
    days += 719468;
    const long era = (days >= 0 ? days : days - 146096) / 146097;
    const long dayOfEra = days - era * 146097;
    const long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const long monthIndex = (5 * dayOfYear + 2) / 153;
    day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
}

// A log line in the logger's form, written to the standard output.
void logLine(const CrashReportPlan& plan, const char* severityWord, const char* message,
             const std::string& value) noexcept {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const long local = static_cast<long>(now.tv_sec) + gUtcOffsetSeconds.load(std::memory_order_relaxed);
    long days = local / 86400;
    long secondOfDay = local % 86400;
    if (secondOfDay < 0) {
        secondOfDay += 86400;
        --days;
    }
    long year = 0, month = 0, day = 0;
    civilFromDays(days, year, month, day);

    SafeLine line;
    line.add("[");
    line.addNumber(year);
    line.add("-");
    line.addNumber(month);
    line.add("-");
    line.addNumber(day);
    line.add(" ");
    line.addNumber(secondOfDay / 3600);
    line.add(":");
    line.addNumber(secondOfDay / 60 % 60);
    line.add(":");
    line.addNumber(secondOfDay % 60);
    line.add(".");
    line.addNumber(static_cast<long>(now.tv_nsec / 1000000), 3);
    if (!plan.applicationName.empty()) {
        line.add(" ");
        line.add(plan.applicationName);
    }
    line.add(" ");
    line.add(severityWord);
    line.add("] ");
    line.add(message);
    line.add(value);
    line.add("\n");
    line.writeTo(STDOUT_FILENO);
}

uint64_t faultAddress(const siginfo_t* info, const void* context) noexcept {
#if defined(__x86_64__)
    if (context != nullptr) {
        const auto* machine = static_cast<const ucontext_t*>(context);
        return static_cast<uint64_t>(machine->uc_mcontext.gregs[REG_RIP]);
    }
#endif
    (void)context;
    return reinterpret_cast<uint64_t>(info != nullptr ? info->si_addr : nullptr);
}

void onCrashSignal(int signal, siginfo_t* info, void* context) {
    const int savedErrno = errno;
    if (!gReporting.exchange(true)) {
        writeCrashReport(exceptionCodeForSignal(signal, info != nullptr ? info->si_code : 0),
                         faultAddress(info, context), context != nullptr);
    }
    // SA_RESETHAND has restored the default action; raised again, the signal
    // is delivered as soon as this handler returns and ends the process.
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    sigemptyset(&defaults.sa_mask);
    ::sigaction(signal, &defaults, nullptr);
    ::raise(signal);
    errno = savedErrno;
}

bool hasAlternateStack() {
    stack_t current{};
    return ::sigaltstack(nullptr, &current) == 0 && current.ss_sp != nullptr && (current.ss_flags & SS_DISABLE) == 0;
}

void installAlternateStack() {
    if (hasAlternateStack()) return;  // the thread has one already (a sanitizer runtime, for example)
    // Kept for the process: the handler may run on it at any time.
    static char* stack = new char[kAlternateStackSize];
    stack_t alternate{};
    alternate.ss_sp = stack;
    alternate.ss_size = kAlternateStackSize;
    alternate.ss_flags = 0;
    ::sigaltstack(&alternate, nullptr);
}

// Creates (or empties) one file of the report for writing, owner-only: the dump tells of the
// process's memory layout and the information file of where it failed. Never through a link
// (someone who can write to the folder could otherwise aim the report at any file of this
// user), never waiting for a FIFO's reader, and only a regular file. -1 when refused.
int createReportFile(const char* path) noexcept {
    const int file = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (file < 0) return -1;
    struct stat status {};
    const int flags = ::fcntl(file, F_GETFL);
    // An existing file keeps its mode through O_CREAT: it becomes owner-only here.
    if (::fstat(file, &status) != 0 || !S_ISREG(status.st_mode) || ::fchmod(file, 0600) != 0 || flags < 0 ||
        ::fcntl(file, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(file);
        return -1;
    }
    return file;
}

}  // namespace

void installCrashSignals(const CrashReportPlan* plan) {
    const time_t now = ::time(nullptr);
    tm local{};
    if (::localtime_r(&now, &local) != nullptr) gUtcOffsetSeconds.store(local.tm_gmtoff);
    prepareCrashDump();
    gPlan.store(plan, std::memory_order_release);
    installAlternateStack();
    for (const int signal : kCrashSignals) {
        struct sigaction action {};
        action.sa_sigaction = &onCrashSignal;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
        sigemptyset(&action.sa_mask);
        ::sigaction(signal, &action, nullptr);
    }
}

ThreadCrashStack::ThreadCrashStack() noexcept {
    if (gPlan.load(std::memory_order_acquire) == nullptr || hasAlternateStack()) return;
    void* memory = ::mmap(nullptr, kAlternateStackSize, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (memory == MAP_FAILED) return;  // the thread runs on; an overflow on it goes unreported
    stack_t alternate{};
    alternate.ss_sp = memory;
    alternate.ss_size = kAlternateStackSize;
    if (::sigaltstack(&alternate, nullptr) != 0) {
        ::munmap(memory, kAlternateStackSize);
        return;
    }
    mMemory = memory;
}

ThreadCrashStack::~ThreadCrashStack() {
    if (mMemory == nullptr) return;
    stack_t disabled{};
    disabled.ss_flags = SS_DISABLE;
    ::sigaltstack(&disabled, nullptr);
    ::munmap(mMemory, kAlternateStackSize);
}

void writeCrashReport(uint32_t code, uint64_t address, bool fromSignal) noexcept {
    const CrashReportPlan* plan = gPlan.load(std::memory_order_acquire);
    if (plan == nullptr) return;
    // A crash path that cannot be created ends the report before anything is written or
    // logged, as the minidump's file does where there is one.
    const int dump = createReportFile(plan->crashPath.c_str());
    if (dump < 0) return;
    const bool written = writeCrashDump(dump, *plan, code, address, fromSignal ? address : 0);
    const bool closed = ::close(dump) == 0;
    if (written && closed) logLine(*plan, "warning", "crash dump created at: ", plan->crashPath);
    else logLine(*plan, "error", "failed to create crash dump at: ", plan->crashPath);

    char text[128];
    const size_t length = formatCrashInformation(text, sizeof text, code, address);
    logLine(*plan, "warning", "about to create crash info file: ", plan->infoPath);
    const int file = createReportFile(plan->infoPath.c_str());
    if (file >= 0) {
        SafeLine content;
        content.addBytes(text, length);
        content.writeTo(file);
        ::close(file);
    }
    SafeLine printed;
    printed.addBytes(text, length);
    printed.add("\n");
    printed.writeTo(STDOUT_FILENO);
}

uint32_t exceptionCodeForSignal(int signal, int signalCode) noexcept {
    switch (signal) {
    case SIGSEGV:
        return 0xC0000005u;  // access violation
    case SIGBUS:
        return signalCode == BUS_ADRALN ? 0x80000002u   // data type misalignment
                                        : 0xC0000006u;  // in-page error (a mapped file went away)
    case SIGILL:
        return signalCode == ILL_PRVOPC || signalCode == ILL_PRVREG ? 0xC0000096u   // privileged instruction
                                                                     : 0xC000001Du;  // illegal instruction
    case SIGFPE:
        switch (signalCode) {
        case FPE_INTDIV: return 0xC0000094u;  // integer divide by zero
        case FPE_INTOVF: return 0xC0000095u;  // integer overflow
        case FPE_FLTDIV: return 0xC000008Eu;  // float divide by zero
        case FPE_FLTOVF: return 0xC0000091u;  // float overflow
        case FPE_FLTUND: return 0xC0000093u;  // float underflow
        case FPE_FLTRES: return 0xC000008Fu;  // float inexact result
        case FPE_FLTSUB: return 0xC000008Cu;  // array bounds exceeded
        default: return 0xC0000090u;          // float invalid operation
        }
    case SIGABRT:
        return 0xC0000409u;  // the fail-fast code with which an abort ends a Windows process
    default:
        return 0xC0000005u;
    }
}

}  // namespace base::core::platform
