#pragma once

// ClapNativeAudioContext: the CLAP view of one PluginAudioContext: the clap_process record
// handed to the plug-in's process, its transport event and one clap_audio_buffer per bus of
// the IO state. Channel data are never copied: a bus's data32 points into the audio context's
// channel pointer array (at the bus's first channel), whose entries point into the shared
// memory slot the context is attached to (or the context's private buffers).
//
// Ownership: counted; made by ClapPluginInstance::createNativeAudioContext for every new IO
// state and held by that state's audio context. The instance pointer is not counted (the
// instance holds the IO state).
// Threads: made on the main thread; bindChannelBuffers and the process record on the audio
// thread that serves the instance (no allocation, no lock).

#include <cstdint>
#include <vector>

#include "clap/abi/Process.h"
#include "plugin/PluginNativeAudioContext.h"

class ClapPluginInstance;

class ClapNativeAudioContext : public PluginNativeAudioContext
{
public:
    ClapNativeAudioContext(ClapPluginInstance& instance, const PluginIOState& ioState,
                           PluginAudioContext& audioContext);
    ~ClapNativeAudioContext() override;

    void bindChannelBuffers() override;

    clap_process& getProcess() { return mProcess; }
    clap_event_transport& getTransport() { return mTransport; }
    ClapPluginInstance& getInstance() const { return mInstance; }
    const std::vector<clap_audio_buffer>& getInputBuffers() const { return mInputBuffers; }
    const std::vector<clap_audio_buffer>& getOutputBuffers() const { return mOutputBuffers; }

private:
    clap_process mProcess{};
    clap_event_transport mTransport{};
    ClapPluginInstance& mInstance;
    std::vector<clap_audio_buffer> mInputBuffers;
    std::vector<clap_audio_buffer> mOutputBuffers;
};
