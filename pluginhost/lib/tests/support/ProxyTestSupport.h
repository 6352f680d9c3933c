#pragma once

// Client-side test doubles for the host proxies: an executor whose work the test runs when it
// wants (or on a thread of its own), a reply handler and a notification listener that record
// what reached them. Thread-safe, so the proxies' threads may call them.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/core/Object.h"
#include "base/core/SmartPtr.h"
#include "host/PluginHostProxyExecutor.h"
#include "protocol/AllNotifications.h"
#include "protocol/PluginHostAsyncReplyHandler.h"
#include "protocol/PluginHostNotificationListener.h"
#include "protocol/PluginHostResponse.h"

// Collects posted work; runAll runs it on the calling thread, which counts as the executor's.
class ManualExecutor : public PluginHostProxyExecutor
{
public:
    bool isExecutorThread() const override
    {
        return std::this_thread::get_id() == mExecutorThread.load();
    }
    void execute(std::function<void()> function) override
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mWork.push_back(std::move(function));
        mPosted.notify_all();
    }
    // Runs what was posted (also what the work posts); answers how many ran.
    int runAll()
    {
        mExecutorThread = std::this_thread::get_id();
        int ran = 0;
        for (;;) {
            std::function<void()> next;
            {
                std::lock_guard<std::mutex> lock(mMutex);
                if (mWork.empty())
                    return ran;
                next = std::move(mWork.front());
                mWork.pop_front();
            }
            next();
            ++ran;
        }
    }
    // Waits (bounded) until something is posted, then runs everything; false on time-out.
    bool runWhenPosted(int timeoutMillis = 20000)
    {
        {
            std::unique_lock<std::mutex> lock(mMutex);
            if (!mPosted.wait_for(lock, std::chrono::milliseconds(timeoutMillis),
                                  [&] { return !mWork.empty(); }))
                return false;
        }
        runAll();
        return true;
    }

private:
    std::mutex mMutex;
    std::condition_variable mPosted;
    std::deque<std::function<void()>> mWork;
    std::atomic<std::thread::id> mExecutorThread{std::this_thread::get_id()};
};

// Records every outcome as a line: "reply <TypeName>", "null reply" or "error <message>".
class RecordingReplyHandler : public PluginHostAsyncReplyHandler
{
public:
    void replyReceived(const base::core::SmartPtr<PluginHostReply>& reply) override
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (keepReply)
            mLastReply = reply;
        mEvents.push_back(reply ? std::string("reply ") + reply->getTypeName() : "null reply");
        mChanged.notify_all();
    }
    void errorReceived(const base::core::String& message) override
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mEvents.push_back("error " + message.toUtf8());
        mChanged.notify_all();
    }
    std::vector<std::string> events() const
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mEvents;
    }
    // Waits (bounded) until at least n outcomes arrived.
    bool waitFor(size_t n, int timeoutMillis = 20000)
    {
        std::unique_lock<std::mutex> lock(mMutex);
        return mChanged.wait_for(lock, std::chrono::milliseconds(timeoutMillis),
                                 [&] { return mEvents.size() >= n; });
    }
    // The last reply, handed over once: a kept reply holds its request, which holds this
    // handler, so it must not stay here.
    base::core::SmartPtr<PluginHostReply> takeLastReply()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return std::exchange(mLastReply, nullptr);
    }
    bool keepReply = false;

private:
    mutable std::mutex mMutex;
    std::condition_variable mChanged;
    std::vector<std::string> mEvents;
    base::core::SmartPtr<PluginHostReply> mLastReply;
};

// Records the type names of the notifications of one instance.
class RecordingListener : public base::core::Object, public PluginHostNotificationListener
{
public:
    base::core::Object* getObject() override { return this; }
    void notificationReceived(PluginHostNotification& notification) override
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mNames.emplace_back(notification.getTypeName());
    }
    std::vector<std::string> names() const
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mNames;
    }

private:
    mutable std::mutex mMutex;
    std::vector<std::string> mNames;
};
