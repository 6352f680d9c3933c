#pragma once
// The record handed to clap_plugin.process(): block length, transport, audio buffers and the
// two event lists. Owned by the host; valid for the call only. [audio]
#include "clap/abi/Events.h"

extern "C" {

// One audio port's channels. Either data32 or data64 is set; constant_mask bit i says that
// every sample of channel i equals its first one.
struct clap_audio_buffer {
    float** data32;
    double** data64;
    uint32_t channel_count;
    uint32_t latency;
    uint64_t constant_mask;
};
typedef clap_audio_buffer clap_audio_buffer_t;

struct clap_process {
    int64_t steady_time;  // sample counter since activation, -1 when unknown
    uint32_t frames_count;
    const clap_event_transport* transport;  // null when the host runs free
    const clap_audio_buffer* audio_inputs;
    clap_audio_buffer* audio_outputs;
    uint32_t audio_inputs_count;
    uint32_t audio_outputs_count;
    const clap_input_events* in_events;
    const clap_output_events* out_events;
};
typedef clap_process clap_process_t;

// Answer of process().
typedef int32_t clap_process_status;
inline constexpr clap_process_status CLAP_PROCESS_ERROR = 0;
inline constexpr clap_process_status CLAP_PROCESS_CONTINUE = 1;
inline constexpr clap_process_status CLAP_PROCESS_CONTINUE_IF_NOT_QUIET = 2;
inline constexpr clap_process_status CLAP_PROCESS_TAIL = 3;
inline constexpr clap_process_status CLAP_PROCESS_SLEEP = 4;

}  // extern "C"

static_assert(sizeof(clap_audio_buffer) == 32 && offsetof(clap_audio_buffer, channel_count) == 16 &&
              offsetof(clap_audio_buffer, constant_mask) == 24);
static_assert(sizeof(clap_process) == 64);
static_assert(offsetof(clap_process, frames_count) == 8 && offsetof(clap_process, transport) == 16 &&
              offsetof(clap_process, audio_inputs) == 24 && offsetof(clap_process, audio_outputs) == 32 &&
              offsetof(clap_process, audio_inputs_count) == 40 &&
              offsetof(clap_process, audio_outputs_count) == 44 && offsetof(clap_process, in_events) == 48 &&
              offsetof(clap_process, out_events) == 56);
