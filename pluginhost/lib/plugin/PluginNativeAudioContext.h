#pragma once

// PluginNativeAudioContext: a plug-in format's own view of one PluginAudioContext (for CLAP the
// clap_process record and its audio buffer records). The format makes one for every new
// PluginIOState (PluginInstance::createNativeAudioContext) and installs it in the state's audio
// context, which then tells it after every change of shared-memory slot to point its channel
// records at the context's channel pointer arrays again.
//
// Ownership: counted; held by the PluginAudioContext it was installed in (replacing and
// releasing an earlier one). It points to its IO state and audio context without counting:
// the IO state holds the audio context, which holds this object, so both outlive it.
// Threads: made on the main thread; bindChannelBuffers runs on the audio thread that attaches
// the context (no allocation, no lock).

#include "base/core/Object.h"

class PluginAudioContext;
class PluginIOState;

class PluginNativeAudioContext : public base::core::Object
{
public:
    PluginNativeAudioContext(const PluginIOState& ioState, PluginAudioContext& audioContext)
        : mIOState(ioState), mAudioContext(audioContext)
    {
    }
    ~PluginNativeAudioContext() override = default;

    // Audio thread, inside PluginAudioContext::attachToThread.
    virtual void bindChannelBuffers() = 0;

    const PluginIOState& getIOState() const { return mIOState; }
    PluginAudioContext& getAudioContext() const { return mAudioContext; }

private:
    const PluginIOState& mIOState;
    PluginAudioContext& mAudioContext;
};
