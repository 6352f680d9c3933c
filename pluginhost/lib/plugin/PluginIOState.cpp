/*
 * Captures a plug-in instance's audio layout (audio buses, note ports, latency and realtime flags)
 * either from a live instance or from a stream, and writes it back in the same field order the
 * stream constructor reads. hasSameBuses compares two layouts by bus channel lists and note flags
 * only.
 */
#include "plugin/PluginIOState.h"

#include "base/core/InputStream.h"
#include "base/core/OutputStream.h"
#include "host/PluginAudioContext.h"
#include "host/PluginHost.h"
#include "host/PluginHostProxyHandler.h"
#include "plugin/PluginInstance.h"
#include "protocol/WireCounts.h"

namespace {

using BusList = std::vector<base::core::SmartPtr<PluginAudioBus>>;

void readBuses(base::core::InputStream& in, BusList& buses)
{
    // readCount32 checks the count read from the stream before any bus is built. Each
    // PluginAudioBus then reads its own fields in turn, and the buses are appended to whatever the
    // list already holds.
    int32_t count = protocol_wire::readCount32(in, "bus");
    for (int32_t i = 0; i < count; ++i)
        buses.push_back(base::core::SmartPtr<PluginAudioBus>(new PluginAudioBus(in)));
}

void writeBuses(base::core::OutputStream& out, const BusList& buses)
{
    out.writeInt32(static_cast<int32_t>(buses.size()));
    for (const auto& bus : buses)
        bus->write(out);
}

bool sameChannels(const BusList& a, const BusList& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // Channel index lists are compared bus by bus in order. The same channels in a different
        // bus order count as different.
        if (a[i]->channelIndexes != b[i]->channelIndexes)
            return false;
    }
    return true;
}

}  // namespace

PluginIOState::PluginIOState() = default;

PluginIOState::~PluginIOState() = default;

PluginIOState::PluginIOState(PluginInstance& instance)
{
    instance.getAudioInputBuses(inputBuses);
    instance.getAudioOutputBuses(outputBuses);
    hasNoteInput = instance.hasNoteInput();
    hasNoteOutput = instance.hasNoteOutput();
    latency = instance.getLatency();
    requiresRealtimeProcessing = instance.requiresRealtimeProcessing();
    realtime = instance.getAppliedRealtime();
    // The audio context is made only when the instance has a host and the host has a handler;
    // otherwise it stays null.
    if (PluginHost* host = instance.getHost())
        if (PluginHostProxyHandler* handler = host->getHandler())
            audioContext = handler->createAudioContext(instance, *this);
    // This runs after audioContext is set, and it also runs when no context was made, so the
    // format can attach its native view to whatever the state holds.
    instance.createNativeAudioContext(*this);
}

PluginIOState::PluginIOState(base::core::InputStream& in)
{
    // The read order here has to match write() field for field, or every later field is read from
    // the wrong bytes.
    readBuses(in, inputBuses);
    readBuses(in, outputBuses);
    hasNoteInput = in.readBool();
    hasNoteOutput = in.readBool();
    requiresRealtimeProcessing = in.readBool();
    realtime = in.readBool();
    latency = in.readInt32();
}

void PluginIOState::write(base::core::OutputStream& out) const
{
    writeBuses(out, inputBuses);
    writeBuses(out, outputBuses);
    out.writeBool(hasNoteInput);
    out.writeBool(hasNoteOutput);
    out.writeBool(requiresRealtimeProcessing);
    out.writeBool(realtime);
    out.writeInt32(latency);
}

bool PluginIOState::hasSameBuses(const PluginIOState& other) const
{
    return hasNoteInput == other.hasNoteInput && hasNoteOutput == other.hasNoteOutput
           && sameChannels(inputBuses, other.inputBuses)
           && sameChannels(outputBuses, other.outputBuses);
}
