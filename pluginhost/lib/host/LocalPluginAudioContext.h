#pragma once
// LocalPluginAudioContext: the audio context of an instance hosted in the client's own process
// (LocalPluginHostProxy). The client's audio thread attaches it to its slot and calls the
// instance's audio entry directly: the operations are those of the host's RemotePluginAudioContext,
// without a pipe in between.
//
// Ownership: counted, held by the instance's PluginIOState; points to its instance without a
// reference (the instance holds the IO state).
// Threads: as PluginAudioContext: one audio thread at a time, no allocation, no lock.
#include "host/RemotePluginAudioContext.h"

class LocalPluginAudioContext : public RemotePluginAudioContext
{
public:
    LocalPluginAudioContext(PluginInstance& instance, int32_t maximumFrames,
                            const PluginIOState& ioState)
        : RemotePluginAudioContext(instance, maximumFrames, ioState)
    {
    }
};
