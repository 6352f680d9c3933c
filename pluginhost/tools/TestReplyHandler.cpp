/*
 * A one-slot mailbox under one mutex: the executor's reply or error fills the slot and sets
 * mReceived. waitForReply sleeps on the condition variable until that flag is set, then empties
 * the slot, so each wait needs its own answer.
 */
#include "tools/TestReplyHandler.h"

#include <chrono>

#include "base/core/StringBuilder.h"
#include "base/core/OutputStream.h"
#include "base/core/System.h"
#include "plugin/PluginException.h"
#include "protocol/PluginHostResponse.h"

using base::core::SmartPtr;
using base::core::String;

PluginHostTimeoutException::PluginHostTimeoutException()
    : PluginException(String("Timed out waiting for the plug-in host"))
{
}

void TestReplyHandler::replyReceived(const SmartPtr<PluginHostReply>& reply)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mReceived = true;
    mReply = reply;
    mChanged.notify_all();
}

void TestReplyHandler::errorReceived(const String& message)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mReceived = true;
    mFailed = true;
    mErrorMessage = message;
    // An earlier reply that was never taken is dropped, so the error wins over it.
    mReply = nullptr;
    mChanged.notify_all();
}

SmartPtr<PluginHostReply> TestReplyHandler::waitForReply(int32_t timeoutMillis)
{
    base::core::System::out()->println("Waiting for reply...");
    SmartPtr<PluginHostReply> reply;
    {
        std::unique_lock<std::mutex> lock(mMutex);
        // The predicate ignores spurious wake-ups and returns at once when the answer came before
        // the wait began.
        if (!mChanged.wait_for(lock, std::chrono::milliseconds(timeoutMillis),
                               [this] { return mReceived; }))
            throw PluginHostTimeoutException();
        // Cleared before any throw, so an error answer is consumed by exactly one wait.
        mReceived = false;
        if (mFailed) {
            mFailed = false;
            throw PluginException(mErrorMessage);
        }
        reply = std::move(mReply);
        mReply = nullptr;
    }
    if (reply) {
        base::core::StringBuilder text;
        text << "Got reply of type " << reply->getTypeName();
        base::core::System::out()->println(text.toString());
    } else {
        base::core::System::out()->println("Didn't get a reply");
    }
    return reply;
}
