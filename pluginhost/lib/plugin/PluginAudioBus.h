#pragma once

// PluginAudioBus: one audio bus of a plug-in instance (its main flag, display name and the
// channel numbers it occupies), as the instance reports it and as it crosses the host protocol
// inside a PluginIOState.
//
// Ownership: counted (held by SmartPtr); a bus is not changed after it has been built or read,
// so a PluginIOState may share its buses with other states.
// Threads: built on the host's main thread or on the client's response reader; immutable after.

#include <cstdint>
#include <vector>

#include "base/core/Object.h"
#include "base/core/String.h"

namespace base::core {
class InputStream;
class OutputStream;
}  // namespace base::core

class PluginAudioBus : public base::core::Object
{
public:
    // channelIndexes := firstChannelIndex ... firstChannelIndex + channelCount - 1. A negative
    // channelCount throws std::length_error (the formats never give one).
    PluginAudioBus(const base::core::String& name, int32_t firstChannelIndex, int32_t channelCount,
                   bool isMain);
    // Reads the stream form: bool isMain, String name, int32 n, n int32 channel indexes.
    // A negative n throws IOException; a short stream EOSException.
    explicit PluginAudioBus(base::core::InputStream& in);

    void write(base::core::OutputStream& out) const;

    bool isMain = false;
    base::core::String name;
    std::vector<int32_t> channelIndexes;
};
