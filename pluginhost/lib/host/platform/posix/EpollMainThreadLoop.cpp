// The main thread's loop on Linux: epoll over an eventfd (posted entries), a timerfd (the tick)
// and the watched descriptors.

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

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
                std::function<void()> onReadable = found->second.onReadable;
                mClient.dispatchWatch(onReadable);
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

    int32_t addWatch(int fd, std::function<void()> onReadable) override
    {
        int32_t id = mNextWatchId++;
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.u64 = FIRST_WATCH_TAG + static_cast<uint64_t>(id);
        if (epoll_ctl(mEpoll, EPOLL_CTL_ADD, fd, &event) != 0)
            throwSystemFailure("Could not watch a file descriptor", errno);
        mWatches.emplace(id, Watch{fd, std::move(onReadable)});
        return id;
    }

    void removeWatch(int32_t watchId) override
    {
        auto found = mWatches.find(watchId);
        if (found == mWatches.end())
            return;
        epoll_ctl(mEpoll, EPOLL_CTL_DEL, found->second.fd, nullptr);
        mWatches.erase(found);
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
        std::function<void()> onReadable;
    };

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
                bool known = false;
                for (int32_t readyId : mReadyWatches)
                    known = known || readyId == id;
                if (!known)
                    mReadyWatches.push_back(id);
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
