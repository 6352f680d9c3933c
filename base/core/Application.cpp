/*
 * Runs the start-up steps in a fixed order: process preparation and the assertion and abort hooks
 * first, then the application name, shutdown callback and rand seed, and the crash handler last,
 * only when requested.
 */
#include "base/core/Application.h"

#include <atomic>
#include <cstdlib>
#include <ctime>

#include "base/core/AssertionsFile.h"
#include "base/core/CrashHandler.h"
#include "base/core/Debug.h"
#include "base/core/Log.h"
#include "base/core/StringBuilder.h"
#include "base/core/System.h"
#include "base/core/platform/DebugPlatform.h"

namespace base::core {

namespace {

std::atomic<void (*)()> gShutdownCallback{nullptr};

}  // namespace

void applicationStarting(const String& appName, bool withCrashHandler, void (*shutdownCallback)()) {
    CORE_ASSERT_SITE(!appName.isBlank(), "!appName.isBlank()", String(),
                     "void base::core::applicationStarting(const String &, bool, void (*)())",
                     "base/core/Application", 256);
    System::prepareProcess();
    // Failing assertions go to the assertions file from now on even when the
    // recorder's own start-up registration was left out of the link.
    setAssertionRecorder(&AssertionsFile::record);
    setCrashDumpOnAbortHook(&writeCrashDumpOnAbort);

    setApplicationName(appName);
    gShutdownCallback.store(shutdownCallback);
    // Time XOR process id, so two processes started within the same second still get different
    // rand sequences.
    std::srand(static_cast<unsigned>(std::time(nullptr)) ^ static_cast<unsigned>(platform::currentProcessId()));

    if (!withCrashHandler) return;
    // The variable name is the application name plus a suffix, e.g. "Foo" reads
    // Foo_CRASH_DUMP_FILE; a blank value logs a warning and falls back to Foo.mdmp.
    StringBuilder variable(appName);
    variable << "_CRASH_DUMP_FILE";
    const String variableName = variable.toString();
    String crashPath = System::getEnv(variableName);
    if (crashPath.isBlank()) {
        log(String(), LogSeverity::Warning,
            [&](StringBuilder& line) { line << "Crash dump env var not set for " << variableName; });
        StringBuilder fallback(appName);
        fallback << ".mdmp";
        crashPath = fallback.toString();
    }
    installCrashHandler(crashPath);
}

}  // namespace base::core
