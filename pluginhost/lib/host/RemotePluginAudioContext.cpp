/*
 * Passes each audio operation of the context to its instance's audio-thread entry, with the
 * context itself as the argument. process converts the frame count to unsigned, and the second
 * flag is ignored.
 */
#include "host/RemotePluginAudioContext.h"

#include "plugin/PluginInstance.h"

RemotePluginAudioContext::RemotePluginAudioContext(PluginInstance& instance,
                                                   int32_t maximumFrames,
                                                   const PluginIOState& ioState)
    : PluginAudioContext(maximumFrames, ioState), mInstance(instance)
{
}

void RemotePluginAudioContext::startProcessing()
{
    mInstance.audioStartProcessing(*this);
}

int32_t RemotePluginAudioContext::process(int32_t frames, bool firstFlag, bool)
{
    return mInstance.processAudio(*this, static_cast<uint32_t>(frames), firstFlag);
}

void RemotePluginAudioContext::stopProcessing()
{
    mInstance.audioStopProcessing(*this);
}

void RemotePluginAudioContext::clearBuffers()
{
    mInstance.audioReset(*this);
}
