/*
 * Waits, with a deadline, for a process to end or for a plug-in host process to connect over a
 * named server pipe, using a Linux pidfd that poll reports readable once the process exits.
 * waitForConnection blocks in the pipe's accept while a watcher thread polls the pidfd and an
 * eventfd. On timeout or exit, the watcher records why in an atomic and closes the pipe to break
 * the wait. The caller then signals the eventfd, joins the watcher and turns the recorded reason
 * into an IOException.
 */
#include "host/HostProcessWatch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include "base/core/Exception.h"

namespace host_process_watch {

namespace {

// Why the watcher stopped; None means the caller cancelled it through the eventfd.
enum class WatchEnd { None, ProcessEnded, TimedOut };

// Owns one file descriptor and closes it on destruction; a negative value, as a failed open
// returns, is held but never closed, and copying is deleted so only one owner closes.
class Descriptor
{
public:
    explicit Descriptor(int fd) : mFd(fd) {}
    ~Descriptor()
    {
        if (mFd >= 0)
            ::close(mFd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return mFd; }

private:
    int mFd;
};

}  // namespace

int32_t currentProcessId()
{
    return static_cast<int32_t>(::getpid());
}

bool waitForProcessEnd(int32_t processId, int32_t timeoutMillis)
{
    // A non-positive id names no process to wait for, so it counts as already ended.
    if (processId <= 0)
        return true;
    Descriptor process(static_cast<int>(::syscall(SYS_pidfd_open, processId, 0)));
    // ESRCH means the process is gone already (ended and reaped), which counts as success; any
    // other open failure gives false.
    if (process.get() < 0)
        return errno == ESRCH;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMillis);
    for (;;) {
        // Recomputed each pass so a poll interrupted by a signal waits only for what remains;
        // truncation makes under 1 ms count as expired, e.g. 500 ms with 499.6 ms elapsed gives 0.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd fd = {process.get(), POLLIN, 0};
        const int n = ::poll(&fd, 1, static_cast<int>(left.count()));
        // A readable pidfd means the process has exited.
        if (n > 0)
            return true;
        if (n < 0 && errno != EINTR)
            return false;
    }
}

base::core::SmartPtr<base::core::NamedPipe> waitForConnection(base::core::NamedServerPipe& server,
                                                              int32_t processId,
                                                              int32_t timeoutMillis)
{
    // Written once the pipe wait finishes, to wake the watcher so the join need not wait for the
    // deadline.
    Descriptor cancel(::eventfd(0, EFD_CLOEXEC));
    if (cancel.get() < 0)
        throw base::core::IOException(base::core::String("Could not create an event descriptor"));
    Descriptor process(processId > 0
                           ? static_cast<int>(::syscall(SYS_pidfd_open, processId, 0))
                           : -1);
    std::atomic<WatchEnd> end{WatchEnd::None};
    // A process that is already gone (and reaped) has no descriptor: it can never connect.
    if (processId > 0 && process.get() < 0 && errno == ESRCH) {
        server.close();
        throw base::core::IOException(
            base::core::String("Plug-in host process ended before connecting"));
    }
    // Captures cancel, process, end and server by reference, so every path below joins it before
    // returning or throwing.
    std::thread watcher([&] {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMillis);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                end = WatchEnd::TimedOut;
                server.close();
                return;
            }
            pollfd fds[2] = {{cancel.get(), POLLIN, 0}, {process.get(), POLLIN, 0}};
            // Without a process descriptor only the cancel eventfd is polled.
            const int n = ::poll(fds, process.get() >= 0 ? 2 : 1,
                                 static_cast<int>(left.count()));
            if (n < 0 && errno == EINTR)
                continue;
            // Cancel is checked first: a cancel and an exit in the same poll leave end at None.
            if (n > 0 && fds[0].revents != 0)
                return;
            if (n > 0 && fds[1].revents != 0) {
                end = WatchEnd::ProcessEnded;
                server.close();
                return;
            }
        }
    });
    base::core::SmartPtr<base::core::NamedPipe> connection;
    try {
        connection = server.waitForConnection(nullptr);
    } catch (const base::core::IOException&) {
        // After the join, end tells whether the watcher caused the failure; None rethrows the
        // pipe's own error.
        const uint64_t one = 1;
        (void)!::write(cancel.get(), &one, sizeof one);
        watcher.join();
        if (end == WatchEnd::ProcessEnded)
            throw base::core::IOException(
                base::core::String("Plug-in host process ended before connecting"));
        if (end == WatchEnd::TimedOut)
            throw base::core::IOException(
                base::core::String("Timed out waiting for the plug-in host process to connect"));
        throw;
    }
    const uint64_t one = 1;
    (void)!::write(cancel.get(), &one, sizeof one);
    watcher.join();
    if (end != WatchEnd::None) {
        // The watcher closed the pipe just after the connection came: it is unusable.
        if (end == WatchEnd::ProcessEnded)
            throw base::core::IOException(
                base::core::String("Plug-in host process ended before connecting"));
        throw base::core::IOException(
            base::core::String("Timed out waiting for the plug-in host process to connect"));
    }
    return connection;
}

}  // namespace host_process_watch
