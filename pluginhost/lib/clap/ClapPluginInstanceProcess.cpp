// The audio side of a CLAP instance: the native audio context, start, stop, reset and one
// processed block with its event conversion in both directions. Everything but
// createNativeAudioContext runs on the audio thread serving the instance's audio context; see
// the thread rules in ClapPluginInstance.h.

#include <algorithm>
#include <limits>

#include "base/core/StringBuilder.h"
#include "clap/ClapCallBoundary.h"
#include "clap/ClapEventBuffers.h"
#include "clap/ClapEventConversion.h"
#include "clap/ClapNativeAudioContext.h"
#include "clap/ClapPluginInstance.h"
#include "host/PluginAudioContext.h"
#include "plugin/PluginIOState.h"
#include "plugin/PluginParameterInfo.h"

using base::core::SmartPtr;
using base::core::String;
namespace conversion = clap_event_conversion;

void ClapPluginInstance::createNativeAudioContext(PluginIOState& state)
{
    if (!state.audioContext)
        return;
    state.audioContext->setNativeContext(SmartPtr<PluginNativeAudioContext>(
        new ClapNativeAudioContext(*this, state, *state.audioContext)));
}

void ClapPluginInstance::startProcessing()
{
    const clap_plugin* plugin = clapPlugin;
    if (plugin == nullptr || plugin->start_processing == nullptr)
        return;
    // The answer goes nowhere: the audio context does not act on it.
    clapPluginCall(false, [&] { return plugin->start_processing(plugin); });
}

void ClapPluginInstance::stopProcessing()
{
    const clap_plugin* plugin = clapPlugin;
    if (plugin == nullptr || plugin->stop_processing == nullptr)
        return;
    clapPluginCallVoid([&] { plugin->stop_processing(plugin); });
}

void ClapPluginInstance::reset()
{
    const clap_plugin* plugin = clapPlugin;
    if (plugin == nullptr || plugin->reset == nullptr)
        return;
    clapPluginCallVoid([&] { plugin->reset(plugin); });
}

int32_t ClapPluginInstance::process(uint32_t frameCount, bool firstFlag)
{
    // CLAP allows process() only between start_processing and stop_processing of an active
    // plug-in. A block for an instance that is not processing (never started, stopped,
    // deactivated, shut down) is answered as one the plug-in could not process (the result of
    // CLAP_PROCESS_ERROR, whatever the first flag), without calling the plug-in; list B and the
    // output channels stay as they are.
    if (getActivationState() != Processing)
        return 0;
    const clap_plugin* plugin = clapPlugin;
    PluginAudioContext* context = currentAudioContext;
    if (plugin == nullptr || plugin->process == nullptr || context == nullptr)
        return 0;
    auto* native = dynamic_cast<ClapNativeAudioContext*>(context->getNativeContext());
    ClapEventBuffers* buffers = ClapEventBuffers::forSlot(context->getAttachedSlotIndex());
    if (native == nullptr || buffers == nullptr)
        return 0;
    currentNativeAudioContext = native;
    // Each process call may ask the thread pool for a new run.
    resetThreadPoolRequests();

    // The engine's frame count, never more than the channel buffers hold.
    const uint32_t frames =
        std::min(frameCount, static_cast<uint32_t>(context->getMaximumFrames()));
    buffers->beginBlock();
    clap_process& block = native->getProcess();
    block.frames_count = frames;
    block.in_events = buffers->getInputEvents();
    block.out_events = buffers->getOutput().getOutputEvents();

    if (native->getIOState().hasNoteInput)
        addInputNoteEvents(*buffers, *context, frames);
    addInputParameterEvents(*buffers, *context, frames);
    if (const PluginTransportInfo* transport = context->getTransport())
        conversion::fillTransport(*transport, native->getTransport(), block.steady_time);

    bool threw = false;
    const clap_process_status status = clapPluginCall(CLAP_PROCESS_ERROR, [&] {
        try {
            return plugin->process(plugin, &block);
        } catch (...) {
            threw = true;
            throw;
        }
    });
    if (threw && !processThrewReported.isReported())
        reportMisbehaviour(processThrewReported, String("Plugin threw an exception out of process()"));

    addGainAdjustment(*context);
    convertOutputEvents(*buffers, *context, frames);
    // While the editor window is open the engine keeps processing the instance.
    return conversion::processResult(status, firstFlag, hasEditorWindow());
}

void ClapPluginInstance::addInputNoteEvents(ClapEventBuffers& buffers,
                                            const PluginAudioContext& context, uint32_t frames)
{
    if (!hasNoteInputPorts)
        return;
    const PluginAudioEvent* records = context.getInputEvents();
    const int32_t count = context.getInputEventCount();
    ClapHostEvent event;
    for (int32_t i = 0; i < count; ++i) {
        if (conversion::fromEngineEvent(records[i], noteDialect, frames, event))
            buffers.addNoteEvent(event.header);
    }
    // Offsets past the block were moved to its last frame, which may break the order.
    buffers.sortNoteEventsIfNeeded();
}

void ClapPluginInstance::addInputParameterEvents(ClapEventBuffers& buffers,
                                                 const PluginAudioContext& context, uint32_t frames)
{
    const PluginParameterChange* changes = context.getParameterChanges();
    const int32_t count = context.getParameterChangeCount();
    if (count == 0)
        return;
    ClapHostEvent event;
    for (int32_t i = 0; i < count; ++i) {
        // The index comes from shared memory: one the list does not have is dropped.
        const ClapParamRecord* info = getProcessParamRecord(changes[i].parameterIndex);
        if (info == nullptr)
            continue;
        conversion::fromParameterChange(changes[i], *info, frames, event);
        buffers.addParameterEvent(event.header);
    }
    buffers.sortAndMerge();
}

void ClapPluginInstance::addGainAdjustment(PluginAudioContext& context)
{
    double decibels = 0.0;
    if (!readGainAdjustment(decibels))
        return;
    PluginAudioEvent record;
    conversion::gainAdjustmentRecord(decibels, record);
    context.addOutputEvent(record);
}

bool ClapPluginInstance::outputParameterRecord(const clap_event_header& event, PluginAudioEvent& record)
{
    if (event.type == CLAP_EVENT_PARAM_VALUE) {
        if (event.size < sizeof(clap_event_param_value))
            return false;
        const auto& value = reinterpret_cast<const clap_event_param_value&>(event);
        const PluginParameterInfo* parameter = findParameterById(value.param_id);
        const ClapParamRecord* info = parameter ? getProcessParamRecord(parameter->pluginIndex) : nullptr;
        if (info == nullptr)
            return false;
        conversion::parameterValueRecord(value.param_id, parameter->listIndex,
                                         conversion::normalisedValue(value.value, *info),
                                         (event.flags & CLAP_EVENT_DONT_RECORD) == 0, event.time,
                                         record);
        return true;
    }
    if (event.size < sizeof(clap_event_param_gesture))
        return false;
    const auto& gesture = reinterpret_cast<const clap_event_param_gesture&>(event);
    const PluginParameterInfo* parameter = findParameterById(gesture.param_id);
    if (parameter == nullptr)
        return false;
    conversion::parameterGestureRecord(event.type == CLAP_EVENT_PARAM_GESTURE_BEGIN,
                                       gesture.param_id, parameter->listIndex, event.time, record);
    return true;
}

void ClapPluginInstance::convertOutputEvents(ClapEventBuffers& buffers, PluginAudioContext& context,
                                             uint32_t frames)
{
    const ClapOutputEventList& output = buffers.getOutput();
    const uint32_t count = output.size();
    uint32_t previous = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const clap_event_header* event = output.get(i);
        uint32_t time = event->time;
        if (time < previous) {
            if (!unsortedOutputEventsReported.isReported()) {
                base::core::StringBuilder text;
                text << "Plugin produced output events which are not sorted: "
                     << time << " came after " << previous;
                reportMisbehaviour(unsortedOutputEventsReported, text.toString());
            }
            time = previous;
        }
        previous = time;
        if (event->space_id != CLAP_CORE_EVENT_SPACE_ID)
            continue;
        PluginAudioEvent record;
        bool converted;
        switch (event->type) {
        case CLAP_EVENT_PARAM_VALUE:
        case CLAP_EVENT_PARAM_GESTURE_BEGIN:
        case CLAP_EVENT_PARAM_GESTURE_END:
            converted = outputParameterRecord(*event, record);
            break;
        default:
            converted = conversion::toEngineEvent(*event, record);
            break;
        }
        if (!converted)
            continue;
        // The engine reads offsets inside the block only.
        record.sampleOffset = static_cast<int16_t>(conversion::blockTime(
            static_cast<int32_t>(std::min<uint32_t>(time, INT16_MAX)), frames));
        if (!context.addOutputEvent(record))
            return;  // list B is full
    }
}
