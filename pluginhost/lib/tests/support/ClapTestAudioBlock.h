#pragma once
// Test helper: the audio side of one clap_process call: float channels for one input and one
// output port of the given channel counts, the clap_audio_buffer records pointing at them and
// the clap_process record itself. The test fills the inputs and reads the outputs.
#include <cstdint>
#include <vector>

#include "clap/abi/Process.h"

namespace zelvor_test {

class ClapTestAudioBlock {
public:
    // Channel counts per port, one entry per port of that direction.
    ClapTestAudioBlock(uint32_t frames, std::vector<uint32_t> inputChannels, std::vector<uint32_t> outputChannels);
    ClapTestAudioBlock(const ClapTestAudioBlock&) = delete;
    ClapTestAudioBlock& operator=(const ClapTestAudioBlock&) = delete;

    // Every input sample of every port gets value.
    void fillInputs(float value);
    float* input(uint32_t port, uint32_t channel) { return inputs_.at(port).at(channel).data(); }
    const float* output(uint32_t port, uint32_t channel) const { return outputs_.at(port).at(channel).data(); }

    // The process record with the given event lists; steady_time counts up per call.
    const clap_process* process(const clap_input_events* in, const clap_output_events* out);

private:
    uint32_t frames_;
    int64_t steadyTime_ = 0;
    std::vector<std::vector<std::vector<float>>> inputs_;
    std::vector<std::vector<std::vector<float>>> outputs_;
    std::vector<std::vector<float*>> inputPointers_;
    std::vector<std::vector<float*>> outputPointers_;
    std::vector<clap_audio_buffer> inputBuffers_;
    std::vector<clap_audio_buffer> outputBuffers_;
    clap_process process_{};
};

}  // namespace zelvor_test
