/*
 * Builds the VST 3 process data for one plug-in IO state on top of a host audio context. makeBuses
 * sizes one AudioBusBuffers per IO bus. The constructor points ProcessData at those vectors, at
 * the instance's parameter-change objects and at its own ProcessContext. bindChannelBuffers then
 * points each bus into the audio context's channel pointer arrays.
 */
#include "vst3/Vst3NativeAudioContext.h"

#include <algorithm>

#include "host/PluginAudioContext.h"
#include "plugin/PluginIOState.h"
#include "vst3/Vst3ParameterChanges.h"
#include "vst3/Vst3PluginInstance.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

void makeBuses(const std::vector<base::core::SmartPtr<PluginAudioBus>>& buses, std::vector<AudioBusBuffers>& out)
{
    // Buses past kMaxProcessBuses are not shown to the plug-in at all.
    const size_t count = std::min(buses.size(), static_cast<size_t>(Vst3PluginInstance::kMaxProcessBuses));
    out.assign(count, AudioBusBuffers{});
    for (size_t i = 0; i < count; ++i)
        out[i].numChannels = static_cast<int32>(buses[i]->channelIndexes.size());
}

// Bus b's channel array := the pointer array from the sum of the channel counts before b. The
// audio context sized its arrays from the same buses; a bus that would reach past them gets
// no channels rather than pointers past the array.
void bind(std::vector<AudioBusBuffers>& buses, float* const* channels, int32_t channelCount)
{
    // Summing int32 channel counts in 64 bits keeps the fit test from overflowing. With 3 channels
    // and two buses of 2, the first bus gets channels+0, but the second fails 2+2<=3 and gets null
    // and 0 channels.
    int64_t first = 0;
    for (AudioBusBuffers& bus : buses) {
        const bool fits = first + bus.numChannels <= channelCount;
        bus.channelBuffers32 = fits && bus.numChannels > 0 ? const_cast<float**>(channels + first) : nullptr;
        if (!fits)
            bus.numChannels = 0;
        first += bus.numChannels;
    }
}

}  // namespace

Vst3NativeAudioContext::Vst3NativeAudioContext(Vst3PluginInstance& instance, const PluginIOState& ioState,
                                               PluginAudioContext& audioContext)
    : PluginNativeAudioContext(ioState, audioContext)
{
    makeBuses(ioState.inputBuses, mInputBuses);
    makeBuses(ioState.outputBuses, mOutputBuses);
    mProcessData.processMode = kRealtime;
    mProcessData.symbolicSampleSize = kSample32;
    mProcessData.numSamples = 0;
    mProcessData.numInputs = static_cast<int32>(mInputBuses.size());
    mProcessData.numOutputs = static_cast<int32>(mOutputBuses.size());
    // ProcessData keeps these data() pointers, so the bus vectors must not be resized after
    // construction.
    mProcessData.inputs = mInputBuses.empty() ? nullptr : mInputBuses.data();
    mProcessData.outputs = mOutputBuses.empty() ? nullptr : mOutputBuses.data();
    // The instance owns the parameter-change objects; the process data only borrows them.
    mProcessData.inputParameterChanges = instance.inputParameterChanges.get();
    mProcessData.outputParameterChanges = instance.outputParameterChanges.get();
    mProcessData.inputEvents = nullptr;
    mProcessData.outputEvents = nullptr;
    mProcessData.processContext = &mProcessContext;
    mProcessContext.state = ProcessContext::kTimeSigValid | ProcessContext::kBarPositionValid |
                            ProcessContext::kTempoValid | ProcessContext::kProjectTimeMusicValid;
    // Binding comes last, after both bus vectors have their final sizes.
    bindChannelBuffers();
}

Vst3NativeAudioContext::~Vst3NativeAudioContext() = default;

void Vst3NativeAudioContext::bindChannelBuffers()
{
    PluginAudioContext& context = getAudioContext();
    bind(mInputBuses, context.getInputChannels(), context.getInputChannelCount());
    bind(mOutputBuses, context.getOutputChannels(), context.getOutputChannelCount());
}
