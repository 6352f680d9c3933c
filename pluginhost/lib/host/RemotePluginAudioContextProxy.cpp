#include "host/RemotePluginAudioContextProxy.h"

#include "base/core/Exception.h"
#include "base/core/StringBuilder.h"
#include "host/PluginAudioThreadContextManager.h"
#include "host/RemotePluginHostProxy.h"

namespace {

// These command bytes start every message on a host audio thread's stream; the host's reading side
// must use the same values.
constexpr int kStartProcessing = 0;
constexpr int kStopProcessing = 1;
constexpr int kClearBuffers = 2;
constexpr int kProcess = 3;

}  // namespace

RemotePluginAudioContextProxy::RemotePluginAudioContextProxy(RemotePluginHostProxy& proxy,
                                                             int32_t instanceId,
                                                             int32_t maximumFrames,
                                                             const PluginIOState& ioState)
    : PluginAudioContext(maximumFrames, ioState), mProxy(&proxy), mInstanceId(instanceId)
{
}

RemotePluginAudioContextProxy::~RemotePluginAudioContextProxy() = default;

bool RemotePluginAudioContextProxy::attachToThread(int32_t slotIndex)
{
    // When the proxy is closed or the base attach fails, no host thread is claimed.
    if (mProxy->isClosed() || !PluginAudioContext::attachToThread(slotIndex))
        return false;
    // A thread claimed by an earlier attach is kept, so no second claim is made.
    if (mClaimedIndex >= 0)
        return true;
    // Keeps retrying until a host thread is free or the proxy closes. On close, the base
    // attachment is undone so the context is never left attached without a thread.
    for (;;) {
        const int32_t index = mProxy->tryClaimAudioThread();
        if (index >= 0) {
            mClaimedIndex = index;
            return true;
        }
        if (mProxy->isClosed()) {
            PluginAudioContext::detachFromThread();
            return false;
        }
    }
}

void RemotePluginAudioContextProxy::detachFromThread()
{
    // mClaimedIndex is reset to -1 after the release, so a second detach releases nothing.
    PluginAudioContext::detachFromThread();
    if (mClaimedIndex >= 0) {
        mProxy->releaseAudioThread(mClaimedIndex);
        mClaimedIndex = -1;
    }
}

void RemotePluginAudioContextProxy::declareHostDead(const char* failureText,
                                         const base::core::Exception& failure)
{
    // Only the failure path builds texts (and allocates): the host is gone by now.
    base::core::StringBuilder reason;
    // Example: slot 2 with claimed thread 0 gives "Could not process audio on client audio thread
    // 2 using remote audio thread 0: " followed by the exception's message.
    reason << failureText << getAttachedSlotIndex() << " using remote audio thread "
           << mClaimedIndex << ": " << failure.getMessage();
    mProxy->pluginHostDied(reason.toString());
}

int32_t RemotePluginAudioContextProxy::simpleCommand(int command, const char* failureText)
{
    // Without a thread claimed by attachToThread there is no stream to write to, so the call
    // throws.
    if (mClaimedIndex < 0)
        throw base::core::IOException(base::core::String("No host audio thread is attached"));
    try {
        PluginAudioThreadProxy& thread = mProxy->getAudioThreadProxy(mClaimedIndex);
        base::core::OutputStream& out = thread.output();
        out.writeByte(command);
        // Message layout: command byte, then slot index, then instance id.
        out.writeInt32(getAttachedSlotIndex());
        out.writeInt32(mInstanceId);
        // The slots are released while blocking on the flush and the host's answer, and reacquired
        // once the answer has been read.
        PluginAudioThreadContextManager::releaseSlots();
        out.flush();
        // The host's single answer byte becomes the result; the start, stop and clear wrappers
        // discard it.
        const int answer = thread.input().readByte();
        PluginAudioThreadContextManager::acquireSlots();
        return answer;
    } catch (const base::core::IOException& failure) {
        declareHostDead(failureText, failure);
        // The exception is rethrown after the host is declared dead, so the caller still sees the
        // failure.
        throw;
    }
}

void RemotePluginAudioContextProxy::startProcessing()
{
    simpleCommand(kStartProcessing, "Could not start audio processing on client audio thread ");
}

void RemotePluginAudioContextProxy::stopProcessing()
{
    simpleCommand(kStopProcessing, "Could not stop audio processing on client audio thread ");
}

void RemotePluginAudioContextProxy::clearBuffers()
{
    simpleCommand(kClearBuffers, "Could not clearBuffers on client audio thread ");
}

int32_t RemotePluginAudioContextProxy::process(int32_t frames, bool firstFlag, bool secondFlag)
{
    if (mClaimedIndex < 0)
        throw base::core::IOException(base::core::String("No host audio thread is attached"));
    try {
        PluginAudioThreadProxy& thread = mProxy->getAudioThreadProxy(mClaimedIndex);
        base::core::OutputStream& out = thread.output();
        out.writeByte(kProcess);
        out.writeInt32(getAttachedSlotIndex());
        out.writeInt32(mInstanceId);
        // process appends the frame count and both flags to the common header, and its answer is
        // an int32 instead of a byte.
        out.writeInt32(frames);
        out.writeBool(firstFlag);
        out.writeBool(secondFlag);
        PluginAudioThreadContextManager::releaseSlots();
        out.flush();
        const int32_t result = thread.input().readInt32();
        PluginAudioThreadContextManager::acquireSlots();
        return result;
    } catch (const base::core::IOException& failure) {
        declareHostDead("Could not process audio on client audio thread ", failure);
        throw;
    }
}
