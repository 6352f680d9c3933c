/*
 * Owns the sample storage, channel pointer arrays and clap_audio_buffer records for a set of input
 * and output ports, and fills one clap_process record that points into them. Storage is built once
 * in the constructor and never resized, so the pointers given to the plug-in stay valid for the
 * object's life.
 */
#include "support/ClapTestAudioBlock.h"

#include <algorithm>

namespace zelvor_test {

namespace {

void makePorts(uint32_t frames, const std::vector<uint32_t>& channels, std::vector<std::vector<std::vector<float>>>& data,
               std::vector<std::vector<float*>>& pointers, std::vector<clap_audio_buffer>& buffers) {
    data.resize(channels.size());
    pointers.resize(channels.size());
    buffers.resize(channels.size());
    for (size_t port = 0; port < channels.size(); ++port) {
        // Each channel holds frames zeroed floats; for example, frames 256 with channels {2} give
        // one port of two 256-sample channels.
        data[port].assign(channels[port], std::vector<float>(frames, 0.0f));
        for (auto& channel : data[port]) pointers[port].push_back(channel.data());
        // Only 32-bit data is offered; latency and constant mask are 0.
        buffers[port] = clap_audio_buffer{pointers[port].data(), nullptr, channels[port], 0, 0};
    }
}

}  // namespace

ClapTestAudioBlock::ClapTestAudioBlock(uint32_t frames, std::vector<uint32_t> inputChannels,
                                       std::vector<uint32_t> outputChannels)
    : frames_(frames) {
    makePorts(frames, inputChannels, inputs_, inputPointers_, inputBuffers_);
    makePorts(frames, outputChannels, outputs_, outputPointers_, outputBuffers_);
}

void ClapTestAudioBlock::fillInputs(float value) {
    for (auto& port : inputs_)
        for (auto& channel : port) std::fill(channel.begin(), channel.end(), value);
}

const clap_process* ClapTestAudioBlock::process(const clap_input_events* in, const clap_output_events* out) {
    process_.steady_time = steadyTime_;
    // steady_time is the count of samples before this call: 0, then 256, then 512 for 256-frame
    // blocks.
    steadyTime_ += frames_;
    process_.frames_count = frames_;
    process_.transport = nullptr;
    // A direction with no ports gets a null array and a count of 0.
    process_.audio_inputs = inputBuffers_.empty() ? nullptr : inputBuffers_.data();
    process_.audio_outputs = outputBuffers_.empty() ? nullptr : outputBuffers_.data();
    process_.audio_inputs_count = uint32_t(inputBuffers_.size());
    process_.audio_outputs_count = uint32_t(outputBuffers_.size());
    process_.in_events = in;
    process_.out_events = out;
    return &process_;
}

}  // namespace zelvor_test
