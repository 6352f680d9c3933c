// POSIX backend of ChildProcess: posix_spawnp with the argument vector as it
// is (no command-line quoting is needed: the arguments never pass through one
// joined command line), waitpid to reap.
#include "base/core/ChildProcess.h"

#include "base/core/Exception.h"
#include "base/core/Log.h"
#include "base/core/StringBuilder.h"
#include "base/core/platform/posix/PosixIpcSupport.h"

#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <stdexcept>
#include <string>

extern char** environ;

namespace base::core {

namespace {

// The spawned program gets the default signal dispositions and an empty
// signal mask: this process ignores SIGPIPE (writes to a vanished peer must
// fail, not kill us), and an ignored disposition would survive the exec.
class SpawnAttributes {
public:
    SpawnAttributes() {
        posix_spawnattr_init(&mAttributes);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        posix_spawnattr_setsigdefault(&mAttributes, &defaults);
        sigset_t emptyMask;
        sigemptyset(&emptyMask);
        posix_spawnattr_setsigmask(&mAttributes, &emptyMask);
        posix_spawnattr_setflags(&mAttributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    }
    ~SpawnAttributes() { posix_spawnattr_destroy(&mAttributes); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    const posix_spawnattr_t* get() const { return &mAttributes; }

private:
    posix_spawnattr_t mAttributes;
};

// Spawns the program named by arguments[0]; answers 0 and the pid, or the
// error number of the failure.
int spawn(const std::vector<String>& arguments, pid_t& pid) {
    std::vector<std::string> utf8;
    utf8.reserve(arguments.size());
    for (const String& argument : arguments) utf8.push_back(posix::toUtf8(argument));
    std::vector<char*> argv;
    argv.reserve(utf8.size() + 1);
    for (std::string& argument : utf8) argv.push_back(argument.data());
    argv.push_back(nullptr);
    SpawnAttributes attributes;
    return posix_spawnp(&pid, argv[0], nullptr, attributes.get(), argv.data(), environ);
}

int32_t exitCodeOf(int status, bool terminated, int32_t terminationExitCode) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) {
        if (terminated && WTERMSIG(status) == SIGKILL) return terminationExitCode;
        return 128 + WTERMSIG(status);
    }
    return -1;
}

}  // namespace

ChildProcess::ChildProcess() = default;

ChildProcess::~ChildProcess() {
    if (getProcessId() != 0) {
        terminate(1);
        waitForExit();
    }
}

void ChildProcess::start(const std::vector<String>& arguments) {
    log(String(), LogSeverity::Info, [&](StringBuilder& line) {
        line << "About to start the following process: ";
        for (const String& argument : arguments) line << " " << argument;
    });
    if (arguments.empty()) throw std::out_of_range("invalid vector subscript");
    pid_t pid = 0;
    if (spawn(arguments, pid) != 0) throw IOException(String("Could not launch process"));
    std::lock_guard<std::mutex> lock(mMutex);
    mProcessId = pid;
    mTerminated = false;
}

int32_t ChildProcess::runAndWait(const std::vector<String>& arguments) {
    auto failure = [&](int error) {
        StringBuilder message;
        message << "Could not spawn process: " << (arguments.empty() ? String() : arguments[0])
                << " Reason: " << posix::errorText(error);
        return ProcessException(message.toString());
    };
    pid_t pid = 0;
    int error = arguments.empty() ? ENOENT : spawn(arguments, pid);
    if (error != 0) throw failure(error);
    // A wait that fails (the child was reaped elsewhere, say) has no exit code to
    // answer: it fails like the spawn, never as a made-up code.
    int status = 0;
    if (posix::retryOnInterrupt([&] { return waitpid(pid, &status, 0); }) < 0) throw failure(errno);
    return exitCodeOf(status, false, 0);
}

int32_t ChildProcess::getProcessId() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mProcessId;
}

void ChildProcess::terminate(int32_t exitCode) {
    std::lock_guard<std::mutex> lock(mMutex);
    // The pid stays ours until it is reaped under this lock, so the signal can
    // never reach a process that reused the number.
    if (mProcessId == 0) return;
    if (!mTerminated) {
        mTerminated = true;
        mTerminationExitCode = exitCode;
    }
    ::kill(mProcessId, SIGKILL);
}

int32_t ChildProcess::waitForExit() {
    pid_t pid = getProcessId();
    if (pid == 0) return getExitCode();
    // Wait without reaping, so that a concurrent terminate still signals our own
    // child; reap under the lock afterwards.
    siginfo_t info{};
    posix::retryOnInterrupt([&] { return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT); });
    std::lock_guard<std::mutex> lock(mMutex);
    int status = 0;
    pid_t reaped = posix::retryOnInterrupt([&] { return waitpid(pid, &status, 0); });
    mExitCode = reaped == pid ? exitCodeOf(status, mTerminated, mTerminationExitCode) : -1;
    mProcessId = 0;
    return mExitCode;
}

int32_t ChildProcess::getExitCode() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mExitCode;
}

}  // namespace base::core
