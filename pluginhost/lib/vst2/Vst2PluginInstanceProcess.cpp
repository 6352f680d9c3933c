// One processed block of a VST 2 instance: time information from the transport block, the
// block's parameter changes, list A as VST 2 events, the effect's audio routine on the slot's
// channels, and the tail decision. Audio thread; see the rules in Vst2PluginInstance.h.

#include <cmath>
#include <cstring>

#include "host/PluginAudioContext.h"
#include "vst2/Vst2CallBoundary.h"
#include "vst2/Vst2EventBuffer.h"
#include "vst2/Vst2PluginInstance.h"

using base::core::String;
using namespace vst2;

namespace {

// Channels beyond those the audio context has (a plug-in whose counts grew after its buses were
// built) read silence from and write into these, never past our arrays or into foreign memory.
constexpr int32_t kScratchFrames = 1024;
// Each audio thread gets its own pair, so slots processed on different threads never share
// scratch; process() caps every block at kScratchFrames, so one array always covers a whole block.
thread_local float scratchInput[kScratchFrames];
thread_local float scratchOutput[kScratchFrames];

// Maps a 0..1 velocity to a MIDI data byte, clamped to lowest..127: 0.5 gives lround(63.5) = 64,
// 2.0 gives 127, and NaN gives lowest. Note-ons pass lowest 1, so 0.0 becomes 1 and a note-on
// never carries velocity 0.
uint8_t velocityByte(float velocity, int32_t lowest)
{
    long value = std::lround(127.0 * static_cast<double>(velocity));
    if (!(velocity == velocity))
        value = lowest;  // NaN
    if (value < lowest)
        value = lowest;
    if (value > 127)
        value = 127;
    return static_cast<uint8_t>(value);
}

}  // namespace

void Vst2PluginInstance::fillTimeInfo(const PluginTransportInfo& transport)
{
    VstTimeInfo info{};
    info.samplePos = static_cast<double>(transport.songPositionSamples);
    info.sampleRate = transport.sampleRate;
    info.nanoSeconds = transport.systemTimeNanos;
    info.ppqPos = transport.songPositionBeats;
    info.tempo = transport.tempo;
    info.barStartPos = transport.barStartBeats;
    info.cycleStartPos = transport.loopStartBeats;
    info.cycleEndPos = transport.loopEndBeats;
    info.timeSigNumerator = transport.timeSignatureNumerator;
    info.timeSigDenominator = transport.timeSignatureDenominator;
    // Starts with every bit from kVstAutomationReading to kVstTimeSigValid set, then adds the
    // transport-state bits that the transport flags name.
    int32_t flags = 0x3F80;
    const uint32_t bits = transport.flags;
    if ((bits & 0x1) != 0)
        flags |= kVstTransportPlaying;
    if ((bits & 0x40) != 0)
        flags |= kVstAutomationWriting;
    if ((bits & 0x20) != 0)
        flags |= kVstTransportRecording;
    if ((bits & 0x10) != 0)
        flags |= kVstTransportCycleActive;
    if ((bits & 0xE) != 0)
        flags |= kVstTransportChanged;
    // The negated test also catches NaN. A missing or implausible tempo is replaced with 110 and
    // kVstTempoValid is cleared, so the plug-in is told not to trust it.
    if (!(info.tempo >= 10.0)) {
        info.tempo = 110.0;
        flags &= 0x3BCF;
    }
    // A zero numerator or denominator becomes 4/4, and kVstTimeSigValid is cleared.
    if (info.timeSigNumerator == 0 || info.timeSigDenominator == 0) {
        info.timeSigNumerator = 4;
        info.timeSigDenominator = 4;
        flags &= 0x1FFF;
    }
    info.flags = flags;
    // Stored as a whole record, which the host side can later hand out as this block's time.
    timeInfo = info;
    inputLatency.store(transport.inputLatency, std::memory_order_relaxed);
    outputLatency.store(transport.outputLatency, std::memory_order_relaxed);
}

// Applies every in-range change immediately, in list order, before the audio routine runs. The
// sample offset only filters changes; the plug-in does not receive it.
void Vst2PluginInstance::applyParameterChanges(const PluginAudioContext& context, uint32_t frames)
{
    AEffect* current = effect.load(std::memory_order_relaxed);
    if (current == nullptr || current->setParameter == nullptr)
        return;
    const PluginParameterChange* changes = context.getParameterChanges();
    const int32_t count = context.getParameterChangeCount();
    const int32_t parameters = numParams();
    for (int32_t i = 0; i < count; ++i) {
        const PluginParameterChange& change = changes[i];
        // Only the low 15 bits are the offset. An offset equal to frames is still accepted; only
        // offsets past the block end are dropped.
        const uint32_t offset = change.sampleOffsetAndFlags & 0x7FFFu;
        // The index comes from shared memory: one the plug-in does not have is dropped.
        if (offset > frames || change.parameterIndex >= parameters)
            continue;
        const int32_t index = change.parameterIndex;
        const float value = static_cast<float>(change.value);
        // Called through the call boundary, so a throwing plug-in does not take the audio thread
        // down.
        vst2PluginCallVoid([&] { current->setParameter(current, index, value); });
    }
}

void Vst2PluginInstance::sendEvents(PluginAudioContext& context, uint32_t frames)
{
    // Each slot has its own event buffer, and it is cleared on every call. Nothing from an earlier
    // block is sent again.
    Vst2EventBuffer* buffer = Vst2EventBuffer::forSlot(context.getAttachedSlotIndex());
    if (buffer == nullptr)
        return;
    buffer->clear();
    const PluginAudioEvent* records = context.getInputEvents();
    const int32_t count = context.getInputEventCount();
    const bool sysex = receivesSysex.load(std::memory_order_relaxed);
    for (int32_t i = 0; i < count; ++i) {
        const PluginAudioEvent& record = records[i];
        const int32_t offset = record.sampleOffset;
        // Events that fall outside [0, frames) of the possibly shortened block are dropped and
        // never delivered later.
        if (offset < 0 || static_cast<uint32_t>(offset) >= frames)
            continue;
        VstMidiEvent midi{};
        midi.type = kVstMidiType;
        midi.byteSize = sizeof(VstMidiEvent);
        midi.deltaFrames = offset;
        switch (static_cast<PluginAudioEventType>(record.type)) {
        case PluginAudioEventType::Midi:
            // Raw MIDI records carry the three message bytes at the start of the payload.
            std::memcpy(midi.midiData, record.payload, 3);
            buffer->pushMidi(midi);
            break;
        case PluginAudioEventType::SysEx: {
            if (!sysex)
                break;
            VstMidiSysexEvent dump{};
            dump.type = kVstSysExType;
            dump.byteSize = sizeof(VstMidiSysexEvent);
            dump.deltaFrames = offset;
            // The length byte (record byte 24) names at most the 16 inline bytes (8..23).
            const uint8_t length = record.payload[16];
            dump.dumpBytes = length < 16 ? length : 16;
            // The dump points into the record itself, not into a copy, so the input list must stay
            // valid while the plug-in processes the events.
            dump.sysexDump = record.payload;
            buffer->pushSysex(dump);
            break;
        }
        case PluginAudioEventType::NoteOn:
        case PluginAudioEventType::NoteOff: {
            const bool on = record.type == static_cast<int16_t>(PluginAudioEventType::NoteOn);
            float velocity;
            std::memcpy(&velocity, record.payload + 8, sizeof(velocity));
            // Status 0x90 or 0x80 is combined with the channel's low nibble: channel byte 0x13 on
            // a note-on gives 0x93.
            midi.midiData[0] = static_cast<uint8_t>((on ? 0x90 : 0x80) | (record.payload[4] & 0x0F));
            midi.midiData[1] = static_cast<uint8_t>(record.payload[6] & 0x7F);
            midi.midiData[2] = velocityByte(velocity, on ? 1 : 0);
            buffer->pushMidi(midi);
            break;
        }
        default:
            break;
        }
    }
    // Nothing is dispatched when every record was filtered out or was of an unhandled type.
    if (buffer->size() > 0)
        dispatch(effProcessEvents, 0, 0, buffer->getEvents());
}

// Returns 1 for generators, for keepAlive and while an editor is open, and these three cases reset
// the silence count. Otherwise the answer depends on effGetTailSize: an answer of 1 gives 0, and 0
// gives 0 with effFlagsNoSoundInStop or 2 without it.
int32_t Vst2PluginInstance::tailResult(uint32_t frames, bool keepAlive)
{
    if (isGenerator.load(std::memory_order_relaxed))
        return 1;
    if (keepAlive || hasEditorWindow()) {
        silenceCounter = 0;
        return 1;
    }
    silenceCounter += 2 * frames;
    const intptr_t tail = dispatch(effGetTailSize);
    if (tail == 1)
        return 0;
    if (tail == 0)
        return (effectFlags() & effFlagsNoSoundInStop) != 0 ? 0 : 2;
    const uint32_t unsignedTail = static_cast<uint32_t>(tail);
    // Negative answers also land here, since -1 becomes 0xFFFFFFFF.
    if (unsignedTail >= 0x7FFFFFFFu)
        return 1;
    const int64_t end = static_cast<int64_t>(unsignedTail) + getLatency();
    // Example: with a tail of 4800, a latency of 200 and 512-frame blocks, the count reaches 5120
    // after five blocks, exceeds 5000, and 0 is returned.
    return static_cast<int64_t>(silenceCounter) > end ? 0 : 2;
}

int32_t Vst2PluginInstance::process(uint32_t frameCount, bool keepAlive)
{
    processing.store(true, std::memory_order_relaxed);
    PluginAudioContext* context = currentAudioContext;
    uint32_t frames = frameCount;
    // The block is first cut to the context's maximum and then to the scratch size. A request of
    // 2048 with a maximum of 4096 runs as 1024 frames.
    if (context != nullptr && frames > static_cast<uint32_t>(context->getMaximumFrames()))
        frames = static_cast<uint32_t>(context->getMaximumFrames());
    if (frames > static_cast<uint32_t>(kScratchFrames))
        frames = kScratchFrames;
    AEffect* current = effect.load(std::memory_order_relaxed);

    if (frames != 0 && current != nullptr) {
        // effSetBlockSize is sent only when the size changes, so a clamped block also counts as a
        // change.
        if (static_cast<int32_t>(frames) != lastBlockSize) {
            lastBlockSize = static_cast<int32_t>(frames);
            dispatch(effSetBlockSize, 0, lastBlockSize);
        }
        // Time, parameter changes and events are all prepared before the audio routine, so that
        // each applies to this block.
        if (context != nullptr && context->getTransport() != nullptr)
            fillTimeInfo(*context->getTransport());
        if (context != nullptr)
            applyParameterChanges(*context, frames);
        const bool wantsEvents = (effectFlags() & effFlagsIsSynth) != 0 || receivesMidi.load(std::memory_order_relaxed);
        // Events are sent only once the instance has reached Processing; earlier blocks drop their
        // events.
        if (wantsEvents && context != nullptr && activationState.load() == Processing &&
            context->getInputEventCount() > 0)
            sendEvents(*context, frames);

        if (context != nullptr && activationState.load() == Processing) {
            const int32_t flags = effectFlags();
            const bool replacing = (flags & effFlagsCanReplacing) != 0;
            const int32_t inputs = numInputs();
            const int32_t outputs = numOutputs();
            const int32_t contextInputs = context->getInputChannelCount();
            const int32_t contextOutputs = context->getOutputChannelCount();
            float* const* in = context->getInputChannels();
            float* const* out = context->getOutputChannels();
            bool scratchUsed = false;
            // Plug-in inputs that have no context channel read scratchInput, and plug-in outputs
            // without one all share scratchOutput.
            for (int32_t i = 0; i < inputs; ++i) {
                scratchUsed = scratchUsed || i >= contextInputs;
                inputPointers[static_cast<size_t>(i)] = i < contextInputs ? in[i] : scratchInput;
            }
            for (int32_t i = 0; i < outputs; ++i)
                outputPointers[static_cast<size_t>(i)] = i < contextOutputs ? out[i] : scratchOutput;
            // The scratch input is zeroed only in blocks that use it. Zeroing it each time keeps
            // it silent even if the plug-in wrote into its inputs.
            if (scratchUsed)
                std::memset(scratchInput, 0, sizeof(scratchInput));
            if (!replacing) {
                // The accumulating routine adds into its outputs.
                for (int32_t i = 0; i < outputs; ++i)
                    std::memset(outputPointers[static_cast<size_t>(i)], 0, frames * sizeof(float));
            }
            const ProcessProc routine = replacing ? current->processReplacing : current->process;
            bool threw = false;
            if (routine != nullptr) {
                float** inputArray = inputPointers.data();
                float** outputArray = outputPointers.data();
                vst2PluginCallVoid([&] { routine(current, inputArray, outputArray, static_cast<int32_t>(frames)); },
                                   &threw);
            }
            // Only the first exception is reported; later ones pass silently.
            if (threw && !processThrewReported.isReported())
                reportMisbehaviour(processThrewReported, String("Plugin threw an exception out of process()"));
        }
    }
    // The processing flag is cleared before the tail query, so the query runs outside the
    // processing bracket.
    processing.store(false, std::memory_order_relaxed);
    return tailResult(frames, keepAlive);
}
