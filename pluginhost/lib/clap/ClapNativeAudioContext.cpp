/*
 * Builds the clap_audio_buffer array for each direction of the IO state, one entry per bus with
 * its channel count, and points the process record at those arrays; bindChannelBuffers then aims
 * each buffer's data32 at the audio context's channel pointers. The process record holds raw
 * pointers into both vectors, so they are sized once in the constructor and never resized
 * afterwards, and bindChannelBuffers can be run again without touching them.
 */
#include "clap/ClapNativeAudioContext.h"

#include "host/PluginAudioContext.h"
#include "plugin/PluginIOState.h"

namespace {

void makeBuffers(const std::vector<base::core::SmartPtr<PluginAudioBus>>& buses,
                 std::vector<clap_audio_buffer>& buffers)
{
    // One push per bus with the room reserved up front; data32 stays null until bind runs.
    buffers.reserve(buses.size());
    for (const auto& bus : buses) {
        clap_audio_buffer buffer{};
        buffer.channel_count = static_cast<uint32_t>(bus->channelIndexes.size());
        buffers.push_back(buffer);
    }
}

// data32 of bus b := the entry of the pointer array at the sum of the channel counts before b.
// The audio context sized its arrays from the same buses, so every entry exists.
void bind(std::vector<clap_audio_buffer>& buffers, float* const* channels, int32_t channelCount)
{
    int64_t first = 0;
    for (clap_audio_buffer& buffer : buffers) {
        // Example: buses of 2 and 1 channels over 3 pointers get channels+0 and channels+2; with
        // only 2 pointers the second bus gets null instead of reading past the array.
        const bool fits = first + buffer.channel_count <= channelCount;
        buffer.data32 = fits && buffer.channel_count > 0 ? const_cast<float**>(channels + first) : nullptr;
        first += buffer.channel_count;
    }
}

}  // namespace

ClapNativeAudioContext::ClapNativeAudioContext(ClapPluginInstance& instance,
                                               const PluginIOState& ioState,
                                               PluginAudioContext& audioContext)
    : PluginNativeAudioContext(ioState, audioContext), mInstance(instance)
{
    makeBuffers(ioState.inputBuses, mInputBuffers);
    makeBuffers(ioState.outputBuses, mOutputBuffers);
    mTransport.header =
        clap_event_header{sizeof(clap_event_transport), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_TRANSPORT, 0};
    // frames_count starts at the context's maximum block length, the upper bound for any block.
    mProcess.steady_time = 0;
    mProcess.frames_count = static_cast<uint32_t>(audioContext.getMaximumFrames());
    mProcess.transport = &mTransport;
    // An empty direction passes null with a count of 0 rather than the data of an empty vector.
    mProcess.audio_inputs = mInputBuffers.empty() ? nullptr : mInputBuffers.data();
    mProcess.audio_outputs = mOutputBuffers.empty() ? nullptr : mOutputBuffers.data();
    mProcess.audio_inputs_count = static_cast<uint32_t>(mInputBuffers.size());
    mProcess.audio_outputs_count = static_cast<uint32_t>(mOutputBuffers.size());
    // Must come last: the buffer vectors are complete here, so the pointers taken above stay
    // valid.
    bindChannelBuffers();
}

ClapNativeAudioContext::~ClapNativeAudioContext() = default;

void ClapNativeAudioContext::bindChannelBuffers()
{
    PluginAudioContext& context = getAudioContext();
    bind(mInputBuffers, context.getInputChannels(), context.getInputChannelCount());
    bind(mOutputBuffers, context.getOutputChannels(), context.getOutputChannelCount());
}
