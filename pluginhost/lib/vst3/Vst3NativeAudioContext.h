#pragma once

// Vst3NativeAudioContext: the VST 3 view of one PluginAudioContext: the ProcessData handed to
// IAudioProcessor::process, its ProcessContext and one AudioBusBuffers per bus of the IO state
// (at most 64 per direction). Channel data are never copied: a bus's channel pointer array is
// the audio context's pointer array from the bus's first channel on.
//
// Ownership: counted; made by Vst3PluginInstance::createNativeAudioContext for every new IO
// state and held by that state's audio context. The instance is not counted (the instance
// holds the IO state).
// Threads: made on the main thread; bindChannelBuffers and the process data on the audio
// thread serving the instance (no allocation, no lock).

#include <vector>

#include "plugin/PluginNativeAudioContext.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"

class Vst3PluginInstance;

class Vst3NativeAudioContext : public PluginNativeAudioContext
{
public:
    Vst3NativeAudioContext(Vst3PluginInstance& instance, const PluginIOState& ioState,
                           PluginAudioContext& audioContext);
    ~Vst3NativeAudioContext() override;

    void bindChannelBuffers() override;

    Steinberg::Vst::ProcessData& getProcessData() { return mProcessData; }
    Steinberg::Vst::ProcessContext& getProcessContext() { return mProcessContext; }
    std::vector<Steinberg::Vst::AudioBusBuffers>& getInputBuses() { return mInputBuses; }
    std::vector<Steinberg::Vst::AudioBusBuffers>& getOutputBuses() { return mOutputBuses; }

private:
    Steinberg::Vst::ProcessData mProcessData{};
    Steinberg::Vst::ProcessContext mProcessContext{};
    std::vector<Steinberg::Vst::AudioBusBuffers> mInputBuses;
    std::vector<Steinberg::Vst::AudioBusBuffers> mOutputBuses;
};
