// The main thread's loop on Linux: epoll over an eventfd (posted entries), a timerfd (the tick)
// and the watched descriptors; each timer of addTimer is a timerfd of its own, served as a watch.

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "base/core/Exception.h"
#include "base/core/Log.h"
#include "base/core/StringBuilder.h"
#include "base/core/System.h"
#include "host/MainThreadLoop.h"
#include "protocol/PluginHostAction.h"

using base::core::SmartPtr;

namespace {

constexpr uint64_t WAKE_TAG = 0;
constexpr uint64_t TICK_TAG = 1;
constexpr uint64_t FIRST_WATCH_TAG = 2;

[[noreturn]] void throwSystemFailure(const char* what, int error)
{
    base::core::StringBuilder text;
    text << what << ": " << base::core::System::getErrorText(error);
    throw base::core::IOException(text.toString());
}

class EpollMainThreadLoop final : public MainThreadLoop
{
public:
    EpollMainThreadLoop(Client& client, int32_t tickMillis) : mClient(client)
    {
        mEpoll = epoll_create1(EPOLL_CLOEXEC);
        if (mEpoll < 0)
            throwSystemFailure("Could not create the main loop", errno);
        mWake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (mWake < 0) {
            int error = errno;
            closeDescriptors();
            throwSystemFailure("Could not create the main loop's wake-up", error);
        }
        addToEpoll(mWake, WAKE_TAG);
        if (tickMillis > 0) {
            mTimer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
            if (mTimer < 0) {
                int error = errno;
                closeDescriptors();
                throwSystemFailure("Could not create the main loop's timer", error);
            }
            itimerspec period{};
            period.it_interval.tv_sec = tickMillis / 1000;
            period.it_interval.tv_nsec = static_cast<long>(tickMillis % 1000) * 1000000L;
            period.it_value = period.it_interval;
            timerfd_settime(mTimer, 0, &period, nullptr);
            addToEpoll(mTimer, TICK_TAG);
        }
    }

    ~EpollMainThreadLoop() override
    {
        close();
        closeDescriptors();
    }

    bool post(const SmartPtr<PluginHostAction>& action) override
    {
        return push(Entry{action, nullptr, false});
    }

    bool postStop(std::shared_ptr<RunCompletion> completion) override
    {
        return push(Entry{SmartPtr<PluginHostAction>(), std::move(completion), true});
    }

    void run() override
    {
        // Undone also when a unit throws out of the run.
        struct DepthScope
        {
            std::atomic<int32_t>& depth;
            bool inside = true;
            explicit DepthScope(std::atomic<int32_t>& d) : depth(d) { ++depth; }
            ~DepthScope() { leave(); }
            void leave()
            {
                if (inside)
                    --depth;
                inside = false;
            }
        } scope(mDepth);

        std::shared_ptr<RunCompletion> completion;
        bool stopped = false;
        while (!stopped) {
            waitForWork();

            // The entries queued when this turn began, one at a time: a nested run inside one
            // of them serves the rest of the queue, and a stop ends exactly one run.
            size_t count = queuedCount();
            for (size_t i = 0; i < count; ++i) {
                Entry entry;
                if (!pop(entry))
                    break;
                if (entry.isStop) {
                    completion = std::move(entry.completion);
                    stopped = true;
                    break;
                }
                mClient.dispatchAction(entry.action);
            }
            if (stopped)
                break;

            std::vector<int32_t> ready;
            ready.swap(mReadyWatches);
            for (int32_t id : ready) {
                auto found = mWatches.find(id);
                if (found == mWatches.end())
                    continue;  // removed by an earlier unit of this turn
                const uint32_t readyEvents = found->second.readyEvents;
                found->second.readyEvents = 0;
                // A copy: the unit may remove its own watch.
                std::function<void(uint32_t)> onReady = found->second.onReady;
                mClient.dispatchWatch([&onReady, readyEvents] { onReady(readyEvents); });
            }

            if (mTickPending) {
                mTickPending = false;
                mClient.dispatchTick();
            }
        }
        // The completion is signalled after the run's bookkeeping is undone, so a stopper that
        // wakes sees this run ended.
        scope.leave();
        if (completion)
            completion->signal();
    }

    int32_t getRunDepth() const override { return mDepth.load(); }

    using MainThreadLoop::addWatch;

    int32_t addWatch(int fd, uint32_t events, std::function<void(uint32_t)> onReady) override
    {
        int32_t id = mNextWatchId++;
        epoll_event event{};
        event.events = toEpollEvents(events);
        event.data.u64 = FIRST_WATCH_TAG + static_cast<uint64_t>(id);
        if (epoll_ctl(mEpoll, EPOLL_CTL_ADD, fd, &event) != 0)
            throwSystemFailure("Could not watch a file descriptor", errno);
        mWatches.emplace(id, Watch{fd, std::move(onReady), 0, events});
        return id;
    }

    bool modifyWatch(int32_t watchId, uint32_t events) override
    {
        auto found = mWatches.find(watchId);
        if (found == mWatches.end())
            return false;
        epoll_event event{};
        event.events = toEpollEvents(events);
        event.data.u64 = FIRST_WATCH_TAG + static_cast<uint64_t>(watchId);
        if (epoll_ctl(mEpoll, EPOLL_CTL_MOD, found->second.fd, &event) != 0)
            return false;
        found->second.events = events;
        return true;
    }

    void serveSocketWatch(int32_t watchId) override
    {
        auto found = mWatches.find(watchId);
        if (found == mWatches.end())
            return;
        // The flags are read now, not when the watch was added: the owner may change them.
        const int fd = found->second.fd;
        struct stat info {};
        const uint32_t asked = found->second.events & (kWatchReadable | kWatchWritable);
        if (asked == 0 || ::fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode))
            return;
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0 || (flags & O_NONBLOCK) == 0)
            return;
        markReady(watchId, found->second, asked);
    }

    void removeWatch(int32_t watchId) override
    {
        auto found = mWatches.find(watchId);
        if (found == mWatches.end())
            return;
        // Fails harmlessly when the owner closed the descriptor first (epoll dropped it then).
        epoll_ctl(mEpoll, EPOLL_CTL_DEL, found->second.fd, nullptr);
        mWatches.erase(found);
    }

    int32_t addTimer(uint32_t periodMillis, std::function<void()> onTimer) override
    {
        const uint32_t period = periodMillis == 0 ? 1 : periodMillis;
        const int fd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
        if (fd < 0)
            throwSystemFailure("Could not create a timer", errno);
        itimerspec spec{};
        spec.it_interval.tv_sec = static_cast<time_t>(period / 1000);
        spec.it_interval.tv_nsec = static_cast<long>(period % 1000) * 1000000L;
        spec.it_value = spec.it_interval;
        int32_t watchId;
        try {
            if (timerfd_settime(fd, 0, &spec, nullptr) != 0)
                throwSystemFailure("Could not start a timer", errno);
            watchId = addWatch(fd, kWatchReadable, [fd, onTimer = std::move(onTimer)](uint32_t) {
                // However many periods passed, one call: a late timer is not repeated.
                uint64_t expirations = 0;
                if (::read(fd, &expirations, sizeof expirations) == static_cast<ssize_t>(sizeof expirations) &&
                    expirations != 0)
                    onTimer();
            });
        } catch (...) {
            ::close(fd);
            throw;
        }
        const int32_t timerId = mNextTimerId++;
        mTimers.emplace(timerId, TimerEntry{fd, watchId});
        return timerId;
    }

    void removeTimer(int32_t timerId) override
    {
        auto found = mTimers.find(timerId);
        if (found == mTimers.end())
            return;
        removeWatch(found->second.watchId);
        ::close(found->second.fd);
        mTimers.erase(found);
    }

    void close() override
    {
        std::deque<Entry> left;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mClosed = true;
            left.swap(mQueue);
        }
        for (Entry& entry : left) {
            if (entry.completion)
                entry.completion->signal();
        }
        // The actions' references go with `left`.
    }

private:
    struct Entry
    {
        SmartPtr<PluginHostAction> action;
        std::shared_ptr<RunCompletion> completion;
        bool isStop = false;
    };

    struct Watch
    {
        int fd;
        std::function<void(uint32_t)> onReady;
        uint32_t readyEvents;  // collected by waitForWork, handed over at dispatch
        uint32_t events;       // what the watch waits for
    };

    // The watch's callback runs in the next turn with these events; once per turn.
    void markReady(int32_t id, Watch& watch, uint32_t events)
    {
        watch.readyEvents |= events;
        if (std::find(mReadyWatches.begin(), mReadyWatches.end(), id) == mReadyWatches.end())
            mReadyWatches.push_back(id);
    }

    struct TimerEntry
    {
        int fd;
        int32_t watchId;
    };

    static uint32_t toEpollEvents(uint32_t events)
    {
        uint32_t result = 0;
        if ((events & kWatchReadable) != 0)
            result |= EPOLLIN;
        if ((events & kWatchWritable) != 0)
            result |= EPOLLOUT;
        return result;  // EPOLLERR and EPOLLHUP are always reported
    }

    static uint32_t fromEpollEvents(uint32_t events)
    {
        uint32_t result = 0;
        if ((events & (EPOLLIN | EPOLLPRI)) != 0)
            result |= kWatchReadable;
        if ((events & EPOLLOUT) != 0)
            result |= kWatchWritable;
        if ((events & (EPOLLERR | EPOLLHUP)) != 0)
            result |= kWatchError;
        return result;
    }

    void addToEpoll(int fd, uint64_t tag)
    {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.u64 = tag;
        if (epoll_ctl(mEpoll, EPOLL_CTL_ADD, fd, &event) != 0) {
            int error = errno;
            closeDescriptors();
            throwSystemFailure("Could not set up the main loop", error);
        }
    }

    void closeDescriptors()
    {
        for (auto& [id, timer] : mTimers)
            ::close(timer.fd);
        mTimers.clear();
        for (int* fd : {&mTimer, &mWake, &mEpoll}) {
            if (*fd >= 0)
                ::close(*fd);
            *fd = -1;
        }
    }

    bool push(Entry entry)
    {
        bool wasEmpty;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            if (mClosed)
                return false;
            wasEmpty = mQueue.empty();
            mQueue.push_back(std::move(entry));
        }
        // Only the entry that makes the queue non-empty needs to wake the loop: the loop blocks
        // only after it has seen the queue empty.
        if (wasEmpty) {
            uint64_t one = 1;
            while (::write(mWake, &one, sizeof one) < 0 && errno == EINTR) {
            }
        }
        return true;
    }

    size_t queuedCount()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mQueue.size();
    }

    bool pop(Entry& entry)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mQueue.empty())
            return false;
        entry = std::move(mQueue.front());
        mQueue.pop_front();
        return true;
    }

    // Collects what is ready; blocks only when nothing is queued, pending or ready.
    void waitForWork()
    {
        const bool busy = queuedCount() != 0 || mTickPending || !mReadyWatches.empty();
        if (!busy) {
            // Every entry posted so far has been taken; a post after this read writes again.
            uint64_t value;
            (void)!::read(mWake, &value, sizeof value);
            if (queuedCount() != 0)
                return;
        }
        epoll_event events[16];
        int count = epoll_wait(mEpoll, events, 16, busy ? 0 : -1);
        if (count < 0) {
            if (errno != EINTR)
                reportWaitFailure(errno);
            return;
        }
        for (int i = 0; i < count; ++i) {
            uint64_t tag = events[i].data.u64;
            uint64_t value;
            if (tag == WAKE_TAG) {
                // Reset only when the loop is about to block (see below): reading it now would
                // put a system call between the wake-up and the first entry's dispatch.
                continue;
            } else if (tag == TICK_TAG) {
                // However many periods passed, one tick: a late tick is not repeated.
                if (::read(mTimer, &value, sizeof value) == static_cast<ssize_t>(sizeof value))
                    mTickPending = true;
            } else {
                int32_t id = static_cast<int32_t>(tag - FIRST_WATCH_TAG);
                auto found = mWatches.find(id);
                if (found == mWatches.end())
                    continue;
                markReady(id, found->second, fromEpollEvents(events[i].events));
            }
        }
    }

    void reportWaitFailure(int error)
    {
        if (mWaitFailureReported)
            return;
        mWaitFailureReported = true;
        base::core::StringBuilder text;
        text << "PluginHost: waiting in the main loop failed: "
             << base::core::System::getErrorText(error);
        base::core::logError(text.toString());
    }

    Client& mClient;
    int mEpoll = -1;
    int mWake = -1;
    int mTimer = -1;

    std::mutex mMutex;
    std::deque<Entry> mQueue;  // under mMutex
    bool mClosed = false;      // under mMutex

    // Loop thread only.
    std::map<int32_t, Watch> mWatches;
    int32_t mNextWatchId = 1;
    std::map<int32_t, TimerEntry> mTimers;
    int32_t mNextTimerId = 1;
    std::vector<int32_t> mReadyWatches;
    bool mTickPending = false;
    std::atomic<int32_t> mDepth{0};  // read by stoppers on other threads
    bool mWaitFailureReported = false;
};

}  // namespace

std::unique_ptr<MainThreadLoop> MainThreadLoop::create(Client& client, int32_t tickMillis)
{
    return std::make_unique<EpollMainThreadLoop>(client, tickMillis);
}
