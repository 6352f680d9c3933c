#pragma once
// TestReplyHandler: lets the test run thread wait for the answer to the request it sent last.
// The proxy's executor (the host's main thread) delivers the reply or the error; waitForReply
// blocks the run thread until then, at most the given time.
//
// Ownership: counted; one per test case, so that a late answer of an earlier case can never
// complete a wait of the next.
// Threads: replyReceived / errorReceived on the executor; waitForReply on the test run thread.
#include <condition_variable>
#include <mutex>

#include "base/core/SmartPtr.h"
#include "plugin/PluginException.h"
#include "protocol/PluginHostAsyncReplyHandler.h"

class PluginHostReply;

// No answer in time: the host stopped answering (unlike an error reply, which a healthy host
// sends). Message "Timed out waiting for the plug-in host".
class PluginHostTimeoutException : public PluginException
{
    BASE_CORE_EXCEPTION_CLASS(PluginHostTimeoutException)
public:
    PluginHostTimeoutException();
};

class TestReplyHandler : public PluginHostAsyncReplyHandler
{
public:
    static constexpr int32_t DEFAULT_TIMEOUT_MILLIS = 30000;

    void replyReceived(const base::core::SmartPtr<PluginHostReply>& reply) override;
    void errorReceived(const base::core::String& message) override;

    // Prints "Waiting for reply...", waits for the next answer and takes it; prints its type
    // ("Got reply of type ...", or "Didn't get a reply" for a null reply). An error answer
    // throws PluginException with its message; no answer in time throws
    // PluginHostTimeoutException.
    base::core::SmartPtr<PluginHostReply> waitForReply(
        int32_t timeoutMillis = DEFAULT_TIMEOUT_MILLIS);

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    base::core::SmartPtr<PluginHostReply> mReply;
    bool mReceived = false;
    bool mFailed = false;
    base::core::String mErrorMessage;
};
