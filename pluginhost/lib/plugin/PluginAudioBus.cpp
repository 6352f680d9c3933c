/*
 * Builds a bus from a channel range or from its stream form, and writes it back in the same field
 * order the stream constructor reads.
 */
#include "plugin/PluginAudioBus.h"

#include <stdexcept>

#include "base/core/InputStream.h"
#include "base/core/OutputStream.h"
#include "protocol/WireCounts.h"

PluginAudioBus::PluginAudioBus(const base::core::String& name, int32_t firstChannelIndex,
                               int32_t channelCount, bool isMain)
    : isMain(isMain), name(name)
{
    // The check comes before the reserve call, where a negative count would turn into a huge
    // size_t.
    if (channelCount < 0)
        throw std::length_error("negative channel count");
    channelIndexes.reserve(static_cast<size_t>(channelCount));
    // With firstChannelIndex 2 and channelCount 3, the indexes are 2, 3 and 4.
    for (int32_t i = 0; i < channelCount; ++i)
        channelIndexes.push_back(firstChannelIndex + i);
}

PluginAudioBus::PluginAudioBus(base::core::InputStream& in)
{
    isMain = in.readBool();
    name = in.readString();
    int32_t count = protocol_wire::readCount32(in, "channel index");
    for (int32_t i = 0; i < count; ++i)
        channelIndexes.push_back(in.readInt32());
}

void PluginAudioBus::write(base::core::OutputStream& out) const
{
    out.writeBool(isMain);
    out.writeString(name);
    // The count is written first, as the stream constructor expects.
    out.writeInt32(static_cast<int32_t>(channelIndexes.size()));
    for (int32_t index : channelIndexes)
        out.writeInt32(index);
}
