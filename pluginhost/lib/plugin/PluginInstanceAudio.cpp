// The audio-thread entry of PluginInstance and the host-channel values that travel from the
// audio thread to the main thread. Everything that runs on the audio thread here allocates
// nothing and takes no lock: it scans list A, stores atomics and calls the format.

#include <bit>
#include <cstring>

#include "base/core/Thread.h"
#include "host/PluginAudioContext.h"
#include "plugin/PluginInstance.h"

namespace {

constexpr int32_t kHostChannelAccessBit = 2;

// Long enough for any block of a working plug-in, short enough that the engine's
// responsiveness check still finds the main thread answering soon after a hang.
std::atomic<int32_t> gAudioLeaveTimeoutMillis{5000};

// The calling thread's id, asked of the system once per thread: the per-block path makes no
// system call besides its pipe.
uint32_t audioThreadIdOfCaller()
{
    thread_local const uint32_t id = base::core::Thread::getCurrentThreadId();
    return id;
}

}  // namespace

bool PluginInstance::closeAudioGate()
{
    audioGate.close();
    return audioGate.waitUntilEmpty(gAudioLeaveTimeoutMillis.load());
}

int32_t PluginInstance::setAudioLeaveTimeoutMillis(int32_t millis)
{
    return gAudioLeaveTimeoutMillis.exchange(millis);
}

int32_t PluginInstance::getAudioLeaveTimeoutMillis()
{
    return gAudioLeaveTimeoutMillis.load();
}

int32_t PluginInstance::processAudio(PluginAudioContext& context, uint32_t frameCount,
                                     bool firstFlag)
{
    runAudioDebugHooks();
    audioThreadId = audioThreadIdOfCaller();
    currentAudioContext = &context;
    if ((channelAccessFlags.load() & kHostChannelAccessBit) != 0) {
        const PluginAudioEvent* events = context.getInputEvents();
        const int32_t count = context.getInputEventCount();
        for (int32_t i = 0; i < count; ++i) {
            const PluginAudioEvent& event = events[i];
            if (event.type == static_cast<int16_t>(PluginAudioEventType::HostChannelParameter)) {
                uint32_t index;
                double value;
                std::memcpy(&index, event.payload, sizeof(index));
                std::memcpy(&value, event.payload + 8, sizeof(value));
                setHostParameterValue(index, value);
            } else if (event.type == static_cast<int16_t>(PluginAudioEventType::SendCount)) {
                int32_t sends;
                std::memcpy(&sends, event.payload, sizeof(sends));
                setHostSendCount(sends);
            }
        }
    }
    const int32_t result = process(frameCount, firstFlag);
    audioThreadId = 0;
    return result;
}

void PluginInstance::audioStartProcessing(PluginAudioContext& context)
{
    runAudioDebugHooks();
    // Only an active instance starts processing: a plug-in that refused its activation, was
    // deactivated or shut down, or already processes, is not asked (the plug-in interfaces
    // forbid it) and does not count as processing, so no block reaches it.
    if (activationState.load() != Active)
        return;
    audioThreadId = audioThreadIdOfCaller();
    currentAudioContext = &context;
    startProcessing();
    activationState = Processing;
    audioThreadId = 0;
}

void PluginInstance::audioStopProcessing(PluginAudioContext& context)
{
    runAudioDebugHooks();
    // Only a processing instance stops: a second stop, or one for an instance that never
    // started, would otherwise call the plug-in and mark an inactive instance active.
    if (activationState.load() != Processing)
        return;
    audioThreadId = audioThreadIdOfCaller();
    currentAudioContext = &context;
    stopProcessing();
    activationState = Active;
    audioThreadId = 0;
}

void PluginInstance::audioReset(PluginAudioContext& context)
{
    const ActivationState state = activationState.load();
    if (state != Active && state != Processing)
        return;
    runAudioDebugHooks();
    audioThreadId = audioThreadIdOfCaller();
    currentAudioContext = &context;
    reset();
    audioThreadId = 0;
}

void PluginInstance::setHostParameterValue(uint32_t index, double value)
{
    // The index comes from shared memory: anything outside the table is not ours to store.
    if (index >= static_cast<uint32_t>(HOST_CHANNEL_PARAMETER_COUNT))
        return;
    pendingHostParameterValues[index].exchange(std::bit_cast<uint64_t>(value));
}

void PluginInstance::setHostSendCount(int32_t count)
{
    if (count < 0 || count > MAX_HOST_SENDS)
        return;
    pendingHostSendCount = count;
}

void PluginInstance::applyPendingHostParameters()
{
    if ((channelAccessFlags.load() & kHostChannelAccessBit) == 0)
        return;
    const int32_t sends = pendingHostSendCount.load();
    if (sends != appliedHostSendCount)
        applyHostSendCount(sends);
    for (int32_t index = 0; index < 4 + sends; ++index) {
        const double pending = std::bit_cast<double>(pendingHostParameterValues[index].load());
        // A NaN never equals the applied value, so it is applied on every tick.
        if (!(pending == appliedHostParameterValues[index]))
            applyHostParameterValue(static_cast<uint32_t>(index), pending);
    }
}

void PluginInstance::applyHostParameterValue(uint32_t index, double value)
{
    if (index >= static_cast<uint32_t>(HOST_CHANNEL_PARAMETER_COUNT))
        return;
    appliedHostParameterValues[index] = value;
    // The debug switch stands in for a mixer: the volume comes back as host parameter 1.
    if (index == 0 && simulateMixerControl.load())
        updateHostParameter(1, value);
}

void PluginInstance::applyHostSendCount(int32_t count)
{
    appliedHostSendCount = count;
}

void PluginInstance::onIdle()
{
    if (proxyHandler != nullptr)
        processStateChanges();
    applyPendingHostParameters();
    undoHistoryOnIdle();
    if (wantsIdleTimer())
        onEditorIdle();
    sendQueuedMisbehaviours();
}
