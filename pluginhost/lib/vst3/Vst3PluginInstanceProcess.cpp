// The audio side of a VST 3 instance: the native audio context and one processed block with its
// event and parameter conversion in both directions. Everything but createNativeAudioContext
// runs on the audio thread serving the instance's audio context; see the rules in
// Vst3PluginInstance.h.

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/core/StringBuilder.h"
#include "host/PluginAudioContext.h"
#include "plugin/PluginIOState.h"
#include "plugin/PluginParameterInfo.h"
#include "vst3/Vst3CallBoundary.h"
#include "vst3/Vst3EventConversion.h"
#include "vst3/Vst3EventList.h"
#include "vst3/Vst3NativeAudioContext.h"
#include "vst3/Vst3ParameterChanges.h"
#include "vst3/Vst3PluginInstance.h"

using base::core::SmartPtr;
using base::core::String;
using base::core::StringBuilder;
using namespace Steinberg;
using namespace Steinberg::Vst;
namespace conversion = vst3_event_conversion;

namespace {

// Transport flag bits of the slot's transport block.
constexpr uint32_t kTransportPlaying = 1u << 0;
// Bit 4 marks a loop: fillProcessContext sets the cycle valid and active bits and copies the loop
// bounds only while it is set.
constexpr uint32_t kTransportLoop = 1u << 4;
constexpr uint32_t kTransportRecording = 1u << 5;
// Flag B (bit 7) and flag A (bit 8) are passed on by passTransportState to the transport state
// handler, each only when it differs from the value last passed.
constexpr uint32_t kTransportFlagB = 1u << 7;
constexpr uint32_t kTransportFlagA = 1u << 8;
// Bits of a list C entry's offset word.
constexpr uint16_t kOffsetMask = 0x7FFF;
// When this high bit is set, addEngineParameterChanges still gives the point to the plug-in but
// pushes nothing to the editor queue. The other 15 bits (kOffsetMask) are the sample offset, so
// offsets run from 0 to 32767.
constexpr uint16_t kEditorSilent = 0x8000;

// A finite double from shared memory, else 0.
double finiteOr0(double value)
{
    // std::isfinite rejects NaN and both infinities, so a NaN beat position reaches the plug-in as
    // 0.
    return std::isfinite(value) ? value : 0.0;
}

// Truncation to int64 without leaving its range (NaN and infinities read as 0).
int64 truncatedInt64(double value)
{
    // The limits sit just below the int64 range (about 9.223e18), so the final static_cast never
    // gets a value it cannot represent, which would be undefined behaviour. For example, 1e19
    // gives int64 max.
    if (!std::isfinite(value))
        return 0;
    if (value >= 9.2e18)
        return std::numeric_limits<int64>::max();
    if (value <= -9.2e18)
        return std::numeric_limits<int64>::min();
    return static_cast<int64>(value);
}

// The lowest count bits of the 64-bit silence flags (a bus of 64 channels or more: all).
uint64 silenceMask(int32 channels)
{
    // Zero or negative counts give no bits. For 2 channels the result is (1 << 2) - 1 = 0b11.
    // Counts of 64 or more take the other branch because shifting a uint64 by 64 is undefined.
    if (channels <= 0)
        return 0;
    return channels >= 64 ? ~uint64{0} : (uint64{1} << channels) - 1;
}

}  // namespace

// Without an audio context nothing is created. The new native context is bound to this instance,
// the IO state and the audio context, and its SmartPtr is handed to the audio context. process
// later static_casts getNativeContext() back to Vst3NativeAudioContext.
void Vst3PluginInstance::createNativeAudioContext(PluginIOState& state)
{
    if (!state.audioContext)
        return;
    state.audioContext->setNativeContext(
        SmartPtr<PluginNativeAudioContext>(new Vst3NativeAudioContext(*this, state, *state.audioContext)));
}

// Steps, in order: clear the slot's event lists, check that the plug-in can process, pass the
// transport state, apply a pending program, add the engine's parameter points and publish editor
// updates, fill ProcessData and the bus silence flags, add input events, fill the process context,
// call process, read gain reduction, convert the output, and clear both parameter change lists.
// The returned 0, 1 or 2 comes from blockResult.
int32_t Vst3PluginInstance::process(uint32_t frameCount, bool hasInput)
{
    PluginAudioContext* context = currentAudioContext;
    // Without an audio context, 0 is returned and no state changes, not even the silence count.
    if (context == nullptr)
        return 0;
    auto* native = static_cast<Vst3NativeAudioContext*>(context->getNativeContext());
    Vst3EventListPair* pair = Vst3EventListPair::forSlot(context->getAttachedSlotIndex());
    if (native == nullptr || pair == nullptr)
        return 0;
    currentNativeAudioContext = native;
    // Both lists of the slot's pair are emptied first, so no events carry over from an earlier
    // block, even when the plug-in is not called below.
    pair->input.clear();
    pair->output.clear();
    // The engine's frame count, never more than the channel buffers hold.
    const uint32_t frames = std::min(frameCount, static_cast<uint32_t>(context->getMaximumFrames()));
    const int32_t blockFrames = static_cast<int32_t>(frames);

    IAudioProcessor* processor = audioProcessor;
    // If the instance is not in Processing, has no processor, or refuses 32-bit samples, the
    // plug-in is not called. blockResult still runs, so the silence count keeps advancing and the
    // caller still gets an answer.
    if (getActivationState() != Processing || processor == nullptr ||
        vst3Call([&] { return processor->canProcessSampleSize(kSample32); }) != kResultOk)
        return blockResult(hasInput, frames);

    // A null transport skips the transport handler, the process context and the presentation
    // latencies for this block.
    const PluginTransportInfo* transport = context->getTransport();
    if (transport != nullptr)
        passTransportState(*transport);
    // A program chosen on the main thread: the flag is read before the program.
    if (pendingProgramChange.load(std::memory_order_acquire)) {
        // The program is read after the acquire load of the flag, which pairs with the release
        // store in setCurrentProgram, so the value set before the flag is seen. The flag is
        // cleared before the program is applied, and acceptsProgram is checked again here.
        const int32_t program = pendingProgram.load(std::memory_order_relaxed);
        pendingProgramChange.store(false, std::memory_order_relaxed);
        if (acceptsProgram(program))
            applyProgramOnAudioThread(program, 0);
    }
    // Engine points and the program point above are in the input changes before the plug-in is
    // called. The publish that follows hands the editor pushes made so far to the editor side.
    addEngineParameterChanges(*context, blockFrames);
    if (ProcessorToEditorParamUpdateQueue* updates = paramUpdateQueue.get())
        updates->publish();

    ProcessData& data = native->getProcessData();
    data.processMode = getAppliedRealtime() ? kRealtime : kOffline;
    data.numSamples = blockFrames;
    std::vector<AudioBusBuffers>& inputs = native->getInputBuses();
    // Only input bus 0 is flagged silent, and only when there is no input. With 2 channels its
    // flags become 0b11. Output flags are reset to 0 because the plug-in may set them during
    // process, and they must not linger into the next block.
    for (size_t i = 0; i < inputs.size(); ++i)
        inputs[i].silenceFlags = i == 0 && !hasInput ? silenceMask(inputs[i].numChannels) : 0;
    for (AudioBusBuffers& output : native->getOutputBuses())
        output.silenceFlags = 0;
    const PluginIOState& ioState = native->getIOState();
    // The input event list is attached and filled only when the IO state has note input, and the
    // output list only when it has note output.
    if (ioState.hasNoteInput) {
        data.inputEvents = &pair->input;
        addInputEvents(*pair, *context, blockFrames);
    }
    if (ioState.hasNoteOutput)
        data.outputEvents = &pair->output;
    if (transport != nullptr) {
        fillProcessContext(native->getProcessContext(), *transport);
        passPresentationLatency(*transport);
    }

    bool threw = false;
    // A throw is reported once through processThrewReported. Later throws are not reported again,
    // and the rest of the block still runs.
    vst3Call([&] { return processor->process(data); }, &threw);
    if (threw && !processThrewReported.isReported())
        reportMisbehaviour(processThrewReported, String("Plugin threw an exception out of process()"));

    // The gain reduction value is read after process. A non-finite value becomes 0 dB, and the
    // record goes into the output events ahead of everything convertOutput adds.
    if (Presonus::IGainReductionInfo* gain = gainReductionInfo) {
        const double decibels = vst3PluginCall(0.0, [&] { return gain->getGainReductionValueInDb(); });
        PluginAudioEvent record;
        conversion::gainReductionRecord(std::isfinite(decibels) ? decibels : 0.0, record);
        context->addOutputEvent(record);
    }
    convertOutput(*pair, *context, blockFrames);
    // Both change lists are emptied after the output has been converted, so the next block's input
    // starts with no engine, controller or program points.
    inputParameterChanges->clear();
    outputParameterChanges->clear();
    return blockResult(hasInput, frames);
}

// Returns 1 when there is input, while hasEditorWindow() is true, or when the tail is infinite. It
// returns 0 with no processor or with a zero tail. Otherwise it returns 2 while silentSampleCount
// is at most tail plus latency, and 0 after that. Example: tail 4800, latency 256, 512-frame
// blocks. After 9 silent blocks the count is 4608 <= 5056, giving 2; after 10 it is 5120, giving
// 0.
int32_t Vst3PluginInstance::blockResult(bool hasInput, uint32_t frames)
{
    if (hasInput) {
        silentSampleCount = 0;
        return 1;
    }
    // Saturates instead of wrapping after about 12 hours of silence at 48 kHz.
    silentSampleCount = static_cast<int32_t>(
        std::min<int64_t>(static_cast<int64_t>(silentSampleCount) + frames, std::numeric_limits<int32_t>::max()));
    if (hasEditorWindow())
        return 1;
    IAudioProcessor* processor = audioProcessor;
    if (processor == nullptr)
        return 0;
    // A call that fails yields the default 0, which counts as no tail.
    const uint32 tail = vst3PluginCall<uint32>(0, [&] { return processor->getTailSamples(); });
    if (tail == kInfiniteTail)
        return 1;
    if (tail == 0)
        return 0;
    const int64_t latency = ioStateLatency.load(std::memory_order_relaxed);
    // When no IO-state latency is known (kNoIOStateLatency), only the tail counts.
    const int64_t known = latency == kNoIOStateLatency ? 0 : latency;
    return static_cast<int64_t>(silentSampleCount) <= static_cast<int64_t>(tail) + known ? 2 : 0;
}

void Vst3PluginInstance::passTransportState(const PluginTransportInfo& transport)
{
    zelvor::vst3::ITransportStateHandler* handler = transportStateHandler;
    if (handler == nullptr)
        return;
    // The first vendor extension value wins. The second is passed only when the first is negative,
    // and when both are negative setValue is not called.
    if (transport.vendorExtensionFirst >= 0)
        vst3PluginCallVoid([&] { handler->setValue(true, transport.vendorExtensionFirst); });
    else if (transport.vendorExtensionSecond >= 0)
        vst3PluginCallVoid([&] { handler->setValue(false, transport.vendorExtensionSecond); });
    const bool flagA = (transport.flags & kTransportFlagA) != 0;
    const bool flagB = (transport.flags & kTransportFlagB) != 0;
    if (flagA != lastTransportFlagA) {
        lastTransportFlagA = flagA;
        vst3PluginCallVoid([&] { handler->setFlagA(flagA); });
    }
    if (flagB != lastTransportFlagB) {
        lastTransportFlagB = flagB;
        vst3PluginCallVoid([&] { handler->setFlagB(flagB); });
    }
}

void Vst3PluginInstance::addParameterPoint(uint32_t id, int32_t sampleOffset, double value, bool pushToEditor)
{
    int32_t index = 0;
    // When findOrAddQueue returns null, the point is lost but the editor push below can still
    // happen. The index that findOrAddQueue writes back is not used.
    if (Vst3ParamValueQueue* queue = inputParameterChanges->findOrAddQueue(id, index))
        queue->addHostPoint(sampleOffset, value);
    // A value a MIDI controller gives started on the plug-in's side: the engine hears of it.
    const int32_t pluginIndex = getParameterIndexForId(id);
    ProcessorToEditorParamUpdateQueue* updates = paramUpdateQueue.get();
    // The plug-in index comes from mapping the id. An id with no index (negative) is never pushed.
    if (pushToEditor && pluginIndex >= 0 && updates != nullptr)
        updates->push(pluginIndex, value, true);
}

// Consecutive changes for the same parameter reuse the cached queue. For example, indices 3, 3, 5
// need two lookups instead of three.
void Vst3PluginInstance::addEngineParameterChanges(const PluginAudioContext& context, int32_t frames)
{
    const PluginParameterChange* changes = context.getParameterChanges();
    const int32_t count = context.getParameterChangeCount();
    Vst3ParamValueQueue* queue = nullptr;
    uint32_t queueId = 0;
    for (int32_t i = 0; i < count; ++i) {
        const PluginParameterChange& change = changes[i];
        const uint16_t index = change.parameterIndex;
        // The index comes from shared memory: one the list does not have is skipped.
        if (index >= parameterIdByIndex.size())
            continue;
        const uint32_t id = parameterIdByIndex[index];
        if (queue == nullptr || queueId != id) {
            int32_t position = 0;
            queue = inputParameterChanges->findOrAddQueue(id, position);
            queueId = id;
        }
        // NaN and infinities become 0 before clamping, and 1.7 becomes 1.0.
        const double value = std::clamp(finiteOr0(change.value), 0.0, 1.0);
        const int32_t offset = conversion::blockOffset(change.sampleOffsetAndFlags & kOffsetMask, frames);
        if (queue != nullptr)
            queue->addHostPoint(offset, value);
        // The push is skipped when the editor-silent bit is set, when the index names no known
        // parameter, or when there is no update queue. Here the engine index is used directly as
        // the plug-in index.
        if ((change.sampleOffsetAndFlags & kEditorSilent) == 0 && findParameterByPluginIndex(index) != nullptr &&
            paramUpdateQueue)
            paramUpdateQueue->push(index, value, false);
    }
}

void Vst3PluginInstance::addInputEvents(Vst3EventListPair& pair, const PluginAudioContext& context, int32_t frames)
{
    const PluginAudioEvent* records = context.getInputEvents();
    const int32_t count = context.getInputEventCount();
    conversion::InputResult result;
    for (int32_t i = 0; i < count; ++i) {
        // Each record is converted into result, and the kind decides whether it becomes a VST 3
        // event, a parameter point or a program change. A None result is dropped.
        conversion::fromEngineEvent(records[i], frames, result);
        switch (result.kind) {
        case conversion::InputResult::Event:
            pair.input.add(result.event);
            break;
        case conversion::InputResult::Controller: {
            int32_t id = 0;
            // A controller mapped to a parameter becomes a point at the record's own offset, and
            // is pushed to the editor.
            if (findMidiControllerParameter(static_cast<int16_t>(result.channel), static_cast<int16_t>(result.number),
                                            id))
                addParameterPoint(static_cast<uint32_t>(id), conversion::blockOffset(records[i].sampleOffset, frames),
                                  result.value, true);
            // A controller is stored only when none is pending, so the first one since the reader
            // cleared the flag is kept. Channel and number are stored before the acq_rel exchange,
            // so a reader that acquires the flag sees them.
            if (!liveMidiControllerPending.load(std::memory_order_acquire)) {
                liveMidiControllerChannel.store(result.channel, std::memory_order_relaxed);
                liveMidiControllerNumber.store(result.number, std::memory_order_relaxed);
                liveMidiControllerPending.exchange(true, std::memory_order_acq_rel);
            }
            break;
        }
        case conversion::InputResult::ChannelPressure:
        case conversion::InputResult::PitchBend: {
            const int32_t id = result.kind == conversion::InputResult::ChannelPressure
                                   ? getChannelPressureParameterId(result.channel)
                                   : getPitchBendParameterId(result.channel);
            // -1 means the channel has no such parameter, and the event is dropped.
            if (id != -1)
                addParameterPoint(static_cast<uint32_t>(id), conversion::blockOffset(records[i].sampleOffset, frames),
                                  result.value, true);
            break;
        }
        case conversion::InputResult::ProgramChange:
            // queueProgramChange refuses programs that acceptsProgram rejects, and otherwise adds
            // the point at the event's offset.
            queueProgramChange(result.number, conversion::blockOffset(records[i].sampleOffset, frames));
            break;
        case conversion::InputResult::None:
            break;
        }
    }
}

void Vst3PluginInstance::fillProcessContext(ProcessContext& out, const PluginTransportInfo& transport)
{
    // The valid bits start set and are cleared below whenever a default replaces the engine's
    // value.
    uint32 state = ProcessContext::kTimeSigValid | ProcessContext::kBarPositionValid | ProcessContext::kTempoValid |
                   ProcessContext::kProjectTimeMusicValid;
    if ((transport.flags & kTransportPlaying) != 0)
        state |= ProcessContext::kPlaying;
    if ((transport.flags & kTransportRecording) != 0)
        state |= ProcessContext::kRecording;
    out.tempo = transport.tempo;
    // !(tempo >= 10.0) also catches NaN, and isfinite catches +infinity. A tempo of 5 is sent as
    // 110 with kTempoValid cleared.
    if (!(out.tempo >= 10.0) || !std::isfinite(out.tempo)) {
        out.tempo = 110.0;
        state &= ~static_cast<uint32>(ProcessContext::kTempoValid);
    }
    // Going through uint32_t keeps only the whole number, so 44100.7 would be sent as 44100.
    out.sampleRate = static_cast<double>(static_cast<uint32_t>(sampleRate));
    out.projectTimeSamples = transport.songPositionSamples;
    out.systemTime = truncatedInt64(transport.systemTimeNanos);
    out.projectTimeMusic = finiteOr0(transport.songPositionBeats);
    out.barPositionMusic = finiteOr0(transport.barStartBeats);
    out.timeSigNumerator = transport.timeSignatureNumerator;
    out.timeSigDenominator = transport.timeSignatureDenominator;
    // If either part is zero, 4/4 is sent with kTimeSigValid cleared.
    if (out.timeSigNumerator == 0 || out.timeSigDenominator == 0) {
        out.timeSigNumerator = 4;
        out.timeSigDenominator = 4;
        state &= ~static_cast<uint32>(ProcessContext::kTimeSigValid);
    }
    // Loop bounds are copied only when the loop bit is set. Otherwise they are zeroed, so no
    // bounds from an earlier block remain.
    if ((transport.flags & kTransportLoop) != 0) {
        state |= ProcessContext::kCycleValid | ProcessContext::kCycleActive;
        out.cycleStartMusic = finiteOr0(transport.loopStartBeats);
        out.cycleEndMusic = finiteOr0(transport.loopEndBeats);
    } else {
        out.cycleStartMusic = 0;
        out.cycleEndMusic = 0;
    }
    out.state = state;
}

void Vst3PluginInstance::passPresentationLatency(const PluginTransportInfo& transport)
{
    IAudioPresentationLatency* latency = presentationLatency;
    if (latency == nullptr)
        return;
    const PluginIOState* state = getIOState().get();
    if (state == nullptr)
        return;
    // At most kMaxProcessBuses buses per direction are told.
    const int32_t inputBuses = static_cast<int32_t>(std::min<size_t>(state->inputBuses.size(), kMaxProcessBuses));
    const int32_t outputBuses = static_cast<int32_t>(std::min<size_t>(state->outputBuses.size(), kMaxProcessBuses));
    // Each direction is sent again only when its value changes, and a negative latency is sent as
    // 0 samples. One call is made per bus.
    if (transport.inputLatency != lastInputPresentationLatency) {
        lastInputPresentationLatency = transport.inputLatency;
        const uint32 samples = static_cast<uint32>(std::max(transport.inputLatency, 0));
        for (int32_t i = 0; i < inputBuses; ++i)
            vst3Call([&] { return latency->setAudioPresentationLatencySamples(kInput, i, samples); });
    }
    if (transport.outputLatency != lastOutputPresentationLatency) {
        lastOutputPresentationLatency = transport.outputLatency;
        const uint32 samples = static_cast<uint32>(std::max(transport.outputLatency, 0));
        for (int32_t i = 0; i < outputBuses; ++i)
            vst3Call([&] { return latency->setAudioPresentationLatencySamples(kOutput, i, samples); });
    }
}

void Vst3PluginInstance::convertOutput(Vst3EventListPair& pair, PluginAudioContext& context, int32_t frames)
{
    if (getIOState() && getIOState()->hasNoteOutput) {
        PluginAudioEvent record;
        for (const Event& event : pair.output.events()) {
            // Events the conversion rejects are skipped. When addOutputEvent fails, the loop stops
            // and the remaining events of this block are dropped.
            if (!conversion::toEngineEvent(event, frames, outputNoteIds, *this, record))
                continue;
            if (!context.addOutputEvent(record))
                break;  // list B is full
        }
    }
    // Only the last point of each output queue is pushed. For points at offsets 0, 128 and 400,
    // the value at 400 is pushed. Non-finite values are ignored, others are clamped to 0..1, and
    // ids with no plug-in index are skipped.
    const int32_t queues = outputParameterChanges->getParameterCount();
    for (int32_t i = 0; i < queues; ++i) {
        Vst3ParamValueQueue* queue = outputParameterChanges->queueAt(i);
        const int32 points = queue->getPointCount();
        if (points <= 0)
            continue;
        int32 offset = 0;
        ParamValue value = 0;
        queue->getPoint(points - 1, offset, value);
        const uint32_t id = queue->getParameterId();
        const int32_t index = getParameterIndexForId(id);
        if (index >= 0 && std::isfinite(value) && paramUpdateQueue)
            paramUpdateQueue->push(index, std::clamp(value, 0.0, 1.0), true);
    }
    // Handed over now rather than with the next block: a plug-in that stops being processed
    // still shows its last values.
    if (paramUpdateQueue)
        paramUpdateQueue->publish();
}

// Each problem kind has its own once flag, so only the first occurrence of each kind is reported.
// A kind the first switch does not list leaves once null and reports nothing. Pitches are printed
// as integers; velocities and pressures are printed as floats.
void Vst3PluginInstance::reportOutputProblem(conversion::OutputProblem problem, double value)
{
    MisbehaviourOnceFlag* once = nullptr;
    switch (problem) {
    case conversion::OutputProblem::NoteOnPitch:
        once = &reportedNoteOnPitch;
        break;
    case conversion::OutputProblem::NoteOffPitch:
        once = &reportedNoteOffPitch;
        break;
    case conversion::OutputProblem::PolyPressurePitch:
        once = &reportedPolyPressurePitch;
        break;
    case conversion::OutputProblem::NoteOnVelocity:
        once = &reportedNoteOnVelocity;
        break;
    case conversion::OutputProblem::NoteOffVelocity:
        once = &reportedNoteOffVelocity;
        break;
    case conversion::OutputProblem::PolyPressureValue:
        once = &reportedPolyPressureValue;
        break;
    }
    if (once == nullptr || once->isReported())
        return;
    StringBuilder text;
    switch (problem) {
    case conversion::OutputProblem::NoteOnPitch:
        text << "the plugin produced an output note on event with an invalid pitch: " << static_cast<int32_t>(value)
             << ", the pitch must be between 0 and 127, droping event";
        break;
    case conversion::OutputProblem::NoteOffPitch:
        text << "the plugin produced an output note off event with an invalid pitch: " << static_cast<int32_t>(value)
             << ", the pitch must be between 0 and 127, droping event";
        break;
    case conversion::OutputProblem::PolyPressurePitch:
        text << "the plugin produced an output poly pressure event with an invalid pitch: "
             << static_cast<int32_t>(value) << ", the pitch must be between 0 and 127, droping event";
        break;
    case conversion::OutputProblem::NoteOnVelocity:
        text << "the plugin produced an output note on event with an invalid velocity: " << static_cast<float>(value)
             << ", the velocity must be between 0 and 1";
        break;
    case conversion::OutputProblem::NoteOffVelocity:
        text << "the plugin produced an output note off event with an invalid velocity: " << static_cast<float>(value)
             << ", the velocity must be between 0 and 1";
        break;
    case conversion::OutputProblem::PolyPressureValue:
        text << "the plugin produced an output poly pressure event with an invalid pressure: "
             << static_cast<float>(value) << ", the pressure must be between 0 and 1";
        break;
    }
    reportMisbehaviour(*once, text.toString());
}
