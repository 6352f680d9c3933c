#pragma once

// RemotePluginAudioContext: the host side of an instance's audio context. The engine's audio
// commands (RemotePluginAudioThread) attach it to a slot and call these operations, which pass
// through the instance's audio-thread entry (PluginInstance::processAudio and its start, stop
// and reset twins).
//
// Ownership: counted, held by the instance's PluginIOState; it points to its instance without a
// reference (the instance holds the IO state, so it outlives the context's use).
// Threads: constructed on the main thread; the operations on the audio thread serving a
// command for the instance (see PluginAudioContext).

#include "host/PluginAudioContext.h"

class PluginInstance;

class RemotePluginAudioContext : public PluginAudioContext
{
public:
    RemotePluginAudioContext(PluginInstance& instance, int32_t maximumFrames,
                             const PluginIOState& ioState);

    void startProcessing() override;
    // The format's result; the second flag travels on the wire and has no effect.
    int32_t process(int32_t frames, bool firstFlag, bool secondFlag) override;
    void stopProcessing() override;
    void clearBuffers() override;

    PluginInstance& getInstance() const { return mInstance; }

private:
    PluginInstance& mInstance;
};
