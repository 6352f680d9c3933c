#pragma once
// ChildProcess: another program started beside this one.
//
//   SmartPtr<ChildProcess> host = new ChildProcess();
//   host->start({"ZelvorPluginHost-X64-AVX2", "host", ...});   // logs, does not wait
//   ...
//   int code = host->waitForExit();     // or let it go: the destructor ends it
//
// The object owns the child from a successful `start` until the child has been
// reaped: by `waitForExit`, or by the destructor, which first ends a child that
// still runs (recording exit code 1, as a terminated process reports) and then
// reaps it (a child that ended by itself keeps its own exit code). The argument
// vector reaches the child element by element; element 0 names the program,
// searched along PATH.
//
// Exit codes are those of the platform: 0..255 for a normal end (a child that
// returns -1 reports 255), 128 + signal number for a child killed by a signal
// other than through `terminate`.
//
// Threads: one owner at a time, except that `terminate` and `getProcessId` may
// be called from another thread while the owner is blocked in `waitForExit`.
// `runAndWait` blocks its calling thread until the program ends.
#include "base/core/Object.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace base::core {

class ChildProcess : public Object {
public:
    ChildProcess();
    ~ChildProcess() override;

    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Logs "About to start the following process: " and the arguments at info
    // level, then starts the program without waiting. Throws IOException
    // "Could not launch process" when it cannot be started, and
    // std::out_of_range for an empty vector.
    void start(const std::vector<String>& arguments);

    // Runs the program to its end and answers its exit code. Throws
    // ProcessException "Could not spawn process: <program> Reason: <error text>"
    // when it cannot be started (also for an empty vector) or its end cannot be
    // waited for.
    static int32_t runAndWait(const std::vector<String>& arguments);

    // The child's process id; 0 when no child is held.
    int32_t getProcessId() const;
    bool hasProcess() const { return getProcessId() != 0; }

    // Ends a held child at once; when it has not ended by itself before, the
    // exit code recorded for it becomes exitCode (a killed process has no code
    // of its own here). The child stays held until it is reaped.
    void terminate(int32_t exitCode);

    // Waits without a time limit until the held child has ended, reaps it and
    // records its exit code (-1 when it cannot be read); from then on no child
    // is held. Without a child it answers the code recorded before.
    int32_t waitForExit();

    // The recorded exit code: 0 until a child has been reaped.
    int32_t getExitCode() const;

private:
    mutable std::mutex mMutex;
    int32_t mProcessId = 0;  // guarded by mMutex; cleared only when reaped
    int32_t mExitCode = 0;   // guarded by mMutex
    bool mTerminated = false;
    int32_t mTerminationExitCode = 0;
};

}  // namespace base::core
