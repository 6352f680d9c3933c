#pragma once

// PluginIOState: the audio layout of a plug-in instance (input and output buses, note ports,
// realtime needs, latency) as it crosses the host protocol in CreatePluginInstanceReply and
// ReadyToRestartProcessingReply.
//
// The host builds one from a live instance after creation, after every processing restart and
// to compare bus names; the audio context made for the layout comes with the shared-memory
// audio contexts of the host runtime.
//
// Ownership: counted (SmartPtr); the instance and the replies that carry its layout share one
// object, which is never changed after it was built or read.
// Threads: built on the host's main thread or on the client's response reader; immutable after.

#include <cstdint>
#include <vector>

#include "base/core/Object.h"
#include "base/core/SmartPtr.h"
#include "host/PluginAudioContext.h"
#include "plugin/PluginAudioBus.h"

class PluginInstance;

class PluginIOState : public base::core::Object
{
public:
    PluginIOState();
    ~PluginIOState() override;
    // Main thread: asks the instance for its buses, note ports, latency and realtime need (in
    // that order), takes its applied realtime mode, has the host's connection handler make the
    // audio context for the layout (none without a handler or when the handler has no audio)
    // and lets the format attach its native audio context. Exceptions of the instance's operations go to the caller.
    explicit PluginIOState(PluginInstance& instance);
    // Reads the stream form: int32 n, n buses, int32 m, m buses, bools hasNoteInput,
    // hasNoteOutput, requiresRealtimeProcessing, realtime, int32 latency. Negative bus counts
    // throw IOException; a bool byte above 1 IOException "Unexpected value for bool".
    explicit PluginIOState(base::core::InputStream& in);

    void write(base::core::OutputStream& out) const;

    // Same bus counts, same note flags and equal channel index lists bus by bus. Names, main
    // flags, realtime flags and latency are not compared (callers compare the latency).
    bool hasSameBuses(const PluginIOState& other) const;

    std::vector<base::core::SmartPtr<PluginAudioBus>> inputBuses;
    std::vector<base::core::SmartPtr<PluginAudioBus>> outputBuses;
    bool hasNoteInput = false;
    bool hasNoteOutput = false;
    bool requiresRealtimeProcessing = false;
    bool realtime = false;
    int32_t latency = 0;
    // The instance's view of the shared audio memory for this layout; null on the client and
    // for handlers without audio. Lives as long as the layout.
    base::core::SmartPtr<PluginAudioContext> audioContext;
};
