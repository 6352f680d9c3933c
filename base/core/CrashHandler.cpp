/*
 * Formats crash information reports and installs the platform's crash signal handling with a plan
 * prepared in advance. The buffer form of formatCrashInformation only copies characters into
 * caller memory, so it can run inside a signal handler; the String form wraps it with a stack
 * buffer. installCrashHandler encodes the crash path and its derived information path, fills a
 * CrashReportPlan and passes it to platform::installCrashSignals. A static initialiser registers
 * writeCrashDumpOnAbort as the abort hook, so abortProcess writes a report before it ends the
 * process.
 */
#include "base/core/CrashHandler.h"

#include "base/core/FileNameEncoding.h"

#include "base/core/Debug.h"
#include "base/core/Log.h"
#include "base/core/StringBuilder.h"
#include "base/core/platform/CrashSignals.h"

namespace base::core {

namespace {

// Appends text to buffer[length, size) and answers the new length.
size_t appendText(char* buffer, size_t size, size_t length, const char* text) noexcept {
    for (; *text != '\0' && length < size; ++text) buffer[length++] = *text;
    return length;
}

// Writes the low digits*4 bits of value as upper-case hex, most significant digit first, stopping
// once the buffer is full; value 0x2A with 8 digits gives "0000002A".
size_t appendHex(char* buffer, size_t size, size_t length, uint64_t value, int digits) noexcept {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (int shift = (digits - 1) * 4; shift >= 0 && length < size; shift -= 4) {
        buffer[length++] = kDigits[(value >> shift) & 0xF];
    }
    return length;
}

// abortProcess lets the report be written before it ends the process.
[[maybe_unused]] const bool abortHookInstalled = [] {
    setCrashDumpOnAbortHook(&writeCrashDumpOnAbort);
    return true;
}();

}  // namespace

// The code is always padded to 8 digits and the address to 16, so the full text has a fixed length
// of 80 characters.
size_t formatCrashInformation(char* buffer, size_t size, uint32_t code, uint64_t address) noexcept {
    size_t length = appendText(buffer, size, 0, "Unhandled Exception\nExceptionCode:0x");
    length = appendHex(buffer, size, length, code, 8);
    length = appendText(buffer, size, length, "\nExceptionAddress:0x");
    return appendHex(buffer, size, length, address, 16);
}

String formatCrashInformation(uint32_t code, uint64_t address) {
    // 128 bytes holds the full 80-character text, so this form is never truncated.
    char buffer[128];
    const size_t length = formatCrashInformation(buffer, sizeof buffer, code, address);
    return String(buffer, static_cast<int32_t>(length));
}

String crashInfoPath(const String& crashPath) {
    // Keeps the last '.' and the last '/' positions: "logs/app.dmp" has dot 8 after separator 4
    // and becomes "logs/app.info", while "logs.d/core" has dot 4 before separator 6 and becomes
    // "logs.d/core.info".
    int32_t dot = -1;
    int32_t separator = -1;
    for (int32_t i = 0; i < crashPath.length(); ++i) {
        if (crashPath.charAt(i) == '.') dot = i;
        if (crashPath.charAt(i) == '/') separator = i;
    }
    StringBuilder path(dot > separator ? crashPath.substring(0, static_cast<uint32_t>(dot)) : crashPath);
    path << ".info";
    return path.toString();
}

void installCrashHandler(const String& path) {
    if (path.isBlank()) {
        logError(String("Crash handler cannot be installed as the crash path is blank"));
        return;
    }
    // The file names go through the file system's lossless mapping, so a path taken from a
    // listing names the same file here.
    std::string crashBytes;
    std::string infoBytes;
    if (!FileNameEncoding::encode(path, crashBytes) || !FileNameEncoding::encode(crashInfoPath(path), infoBytes)) {
        logError(String("Crash handler cannot be installed as the crash path names no file"));
        return;
    }
    // Everything the handler needs is built here as bytes, before the signals are installed.
    auto* plan = new platform::CrashReportPlan();
    plan->crashPath = std::move(crashBytes);
    plan->infoPath = std::move(infoBytes);
    const String name = getApplicationName();
    if (!name.isBlank()) plan->applicationName = name.toUtf8();
    log(String(), LogSeverity::Info, [&](StringBuilder& line) { line << "Crash dump will be written to file " << path; });
    platform::installCrashSignals(plan);
}

void writeCrashDumpOnAbort() {
    // The caller's return address stands as the exception address, under the assertion-failure
    // code.
    platform::writeCrashReport(kAssertionFailure,
                               reinterpret_cast<uint64_t>(__builtin_extract_return_addr(__builtin_return_address(0))),
                               false);
}

}  // namespace base::core
