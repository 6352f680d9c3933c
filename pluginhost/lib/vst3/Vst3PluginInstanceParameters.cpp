// The parameter list of a VST 3 instance: which of the controller's parameters the engine sees,
// the plug-in index and id tables the audio thread reads, the MIDI mapping tables, value texts,
// the values of parameters the engine does not list, the root unit and its key names, and the
// idle hand-over of the processor-to-editor queue. Main thread, except where a member says
// otherwise.
//
// Every count the plug-in gives is bounded before it sizes anything: at most kParameterLimit
// indexes, kMaxValueNames value names, 128 UTF-16 units per text.

#include <algorithm>
#include <cmath>

#include "base/core/StringBuilder.h"
#include "base/core/System.h"
#include "plugin/PluginException.h"
#include "plugin/PluginParameterInfo.h"
#include "protocol/ParameterNotifications.h"
#include "protocol/PluginInstanceState.h"
#include "vst3/Vst3CallBoundary.h"
#include "vst3/Vst3Plugin.h"
#include "vst3/Vst3PluginInstance.h"

using base::core::SmartPtr;
using base::core::String;
using base::core::StringBuilder;
using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// The unit count of a String128 buffer, passed as the length bound when decoding plug-in texts.
constexpr size_t kString128Units = sizeof(String128) / sizeof(TChar);

String text128(const TChar* text)
{
    return vst3FixedText16(reinterpret_cast<const char16_t*>(text), kString128Units);
}

// The key of midiControllerParameters.
uint16_t controllerKey(int32_t channel, int32_t controller)
{
    // Channel 0..15 and controller 0..127 fit uniquely: channel 2, CC 7 gives 2*256+7 = 519, and
    // the largest key is 15*256+127 = 3967. Both callers keep to these ranges.
    return static_cast<uint16_t>(channel * 256 + controller);
}

}  // namespace

// ---- Building the list ------------------------------------------------------------------------

bool Vst3PluginInstance::getParameterInfoChecked(int32_t index, ParameterInfo& info)
{
    IEditController* controller = editController;
    if (controller == nullptr)
        return false;
    // Returns false with no controller or on any result other than kResultOk. Only the first
    // failure per instance is reported; later ones stay silent.
    const tresult result = vst3Call([&] { return controller->getParameterInfo(index, info); });
    if (result == kResultOk)
        return true;
    if (!reportedParameterInfoFailure.isReported())
        reportMisbehaviour(reportedParameterInfoFailure,
                           (StringBuilder() << "IEditController::getParameterInfo(" << index
                                            << ") failed with error code: " << static_cast<int32_t>(result))
                               .toString());
    return false;
}

void Vst3PluginInstance::buildParameterList()
{
    // Every table is cleared before rebuilding, so a second build starts from nothing.
    parameterIndexById.clear();
    parameterIdByIndex.clear();
    notAutomatableParameters.clear();
    IEditController* controller = editController;
    const int32 count = controller != nullptr
                            ? vst3PluginCall<int32>(0, [&] { return controller->getParameterCount(); })
                            : 0;
    // A negative count becomes 0 and a count above kParameterLimit becomes the limit, both logged.
    // n then sizes every per-index table.
    int32_t n = count;
    if (count < 0) {
        logError((StringBuilder() << "Plugin " << vst3Module->getClassName(getPluginId())
                                  << " reported invalid parameter count: " << static_cast<int32_t>(count))
                     .toString());
        n = 0;
    } else if (count > kParameterLimit) {
        logError((StringBuilder() << "Plugin " << vst3Module->getClassName(getPluginId())
                                  << " reports more parameter than Zelvor can manage: " << static_cast<int32_t>(count)
                                  << ". Shrinking the parameter count to: " << kParameterLimit)
                     .toString());
        n = kParameterLimit;
    }
    // Slots whose info call fails keep id 0. Last values start at 0.0, so a not-listed parameter
    // sitting at 0.0 is first reported only once it changes.
    parameterIdByIndex.assign(static_cast<size_t>(n), 0);
    lastNotAutomatableValues.assign(static_cast<size_t>(n), 0.0);

    std::unordered_set<uint32_t> midiMappedParameterIds;
    std::unordered_set<uint32_t> duplicateParameterIds;
    // Both must run before the loop: classifyParameter reads midiMappedParameterIds,
    // midiParametersAreAutomatable and programListId.
    buildMidiMappings(midiMappedParameterIds);
    loadRootUnitInfo();

    for (int32_t i = 0; i < n; ++i) {
        ParameterInfo info{};
        if (!getParameterInfoChecked(i, info))
            continue;
        // emplace keeps the first index seen for an id, so repeated is true for every later
        // occurrence.
        const bool repeated = !parameterIndexById.emplace(info.id, i).second;
        if (repeated)
            duplicateParameterIds.insert(info.id);
        parameterIdByIndex[static_cast<size_t>(i)] = info.id;
        classifyParameter(i, info, repeated, midiMappedParameterIds);
    }

    chooseParamUpdateQueue(paramUpdateQueue, static_cast<uint64_t>(n));

    if (isTracing()) {
        // Compares the engine-listed count with the plug-in's own count, after the limit is
        // applied.
        const std::string line = (StringBuilder() << "Parameter count: " << static_cast<int32_t>(getParameters().size())
                                                  << " Plugin parameter count: " << n)
                                     .toString()
                                     .toUtf8();
        trace(line.c_str());
    }
    // Duplicates are reported once per instance, listed ascending and separated by commas.
    if (!duplicateParameterIds.empty() && !reportedDuplicateParameterIds.isReported()) {
        std::vector<uint32_t> ids(duplicateParameterIds.begin(), duplicateParameterIds.end());
        std::sort(ids.begin(), ids.end());
        StringBuilder message;
        message << "Multiple definitions of parameters with the same parameter id were found for the following "
                   "parameter ids: ";
        for (size_t k = 0; k < ids.size(); ++k) {
            if (k != 0)
                message << ", ";
            message.appendUInt(ids[k]);
        }
        reportMisbehaviour(reportedDuplicateParameterIds, message.toString());
    }
}

void Vst3PluginInstance::buildMidiMappings(std::unordered_set<uint32_t>& midiMappedParameterIds)
{
    // Every lookup table is reset before rebuilding, with -1 marking a channel that has no mapped
    // parameter.
    midiControllerParameters.clear();
    channelPressureParameterIds.fill(-1);
    pitchBendParameterIds.fill(-1);
    midiParametersAreAutomatable = false;
    IMidiMapping* mapping = midiMapping;
    if (mapping == nullptr)
        return;
    if (IComponent* comp = component) {
        // A negative or absurd bus count is clamped, so a negative one runs no loop.
        const int32 buses = std::clamp<int32>(
            vst3PluginCall<int32>(0, [&] { return comp->getBusCount(kEvent, kInput); }), 0, kMaxVst3BusesPerDirection);
        for (int32 bus = 0; bus < buses; ++bus) {
            for (int16 channel = 0; channel < 16; ++channel) {
                // id is zeroed before each query, and only kResultOk counts as a mapping.
                auto ask = [&](int32_t number, ParamID& id) {
                    id = 0;
                    return vst3Call([&] {
                               return mapping->getMidiControllerAssignment(bus, channel,
                                                                           static_cast<CtrlNumber>(number), id);
                           }) == kResultOk;
                };
                ParamID id = 0;
                // Mappings on every bus mark the parameter as MIDI-mapped, but only bus 0 fills
                // the lookup tables the audio thread reads.
                for (int32_t number = 0; number < 128; ++number) {
                    if (!ask(number, id))
                        continue;
                    midiMappedParameterIds.insert(id);
                    if (bus == 0)
                        midiControllerParameters[controllerKey(channel, number)] = id;
                }
                // kAfterTouch and kPitchBend are SDK controller numbers outside 0..127, so they
                // get their own per-channel tables.
                if (ask(kAfterTouch, id)) {
                    midiMappedParameterIds.insert(id);
                    if (bus == 0)
                        channelPressureParameterIds[static_cast<size_t>(channel)] = static_cast<int32_t>(id);
                }
                if (ask(kPitchBend, id)) {
                    midiMappedParameterIds.insert(id);
                    if (bus == 0)
                        pitchBendParameterIds[static_cast<size_t>(channel)] = static_cast<int32_t>(id);
                }
            }
        }
    }
    // Some automatable parameter is a pitch-bend target: such plug-ins list their MIDI
    // parameters as automatable on purpose, and those are then dropped without a report.
    IEditController* controller = editController;
    if (controller == nullptr)
        return;
    // The count is capped like in buildParameterList; a negative count runs no iterations. The
    // scan stops at the first automatable parameter that is a bus-0 pitch-bend target.
    const int32 count = std::min<int32>(vst3PluginCall<int32>(0, [&] { return controller->getParameterCount(); }),
                                        kParameterLimit);
    for (int32_t i = 0; i < count; ++i) {
        ParameterInfo info{};
        if (!getParameterInfoChecked(i, info) || (info.flags & ParameterInfo::kCanAutomate) == 0)
            continue;
        const int32_t id = static_cast<int32_t>(info.id);
        // -1 is the empty-slot marker, so it never matches. An id of 0xFFFFFFFF casts to -1 and is
        // skipped as well.
        if (id != -1 && std::find(pitchBendParameterIds.begin(), pitchBendParameterIds.end(), id) !=
                            pitchBendParameterIds.end()) {
            midiParametersAreAutomatable = true;
            break;
        }
    }
}

void Vst3PluginInstance::classifyParameter(int32_t index, const ParameterInfo& info, bool repeated,
                                           std::unordered_set<uint32_t>& midiMappedParameterIds)
{
    const uint32_t id = info.id;
    const int32 flags = info.flags;
    // A program-change parameter needs a program list on the root unit, a parameter in the root
    // unit and the kIsProgramChange flag.
    const bool programChange =
        programListId != -1 && info.unitId == kRootUnitId && (flags & ParameterInfo::kIsProgramChange) != 0;
    const bool midiMapped = midiMappedParameterIds.count(id) != 0;
    // Ordinary means kCanAutomate set with read-only and hidden clear. For example,
    // kCanAutomate|kIsHidden masks to itself, which is not kCanAutomate, so it is not ordinary. A
    // MIDI-mapped parameter in a plug-in whose MIDI parameters are automatable is never ordinary.
    const bool ordinary = (flags & (ParameterInfo::kCanAutomate | ParameterInfo::kIsReadOnly |
                                    ParameterInfo::kIsHidden)) == ParameterInfo::kCanAutomate &&
                          !(midiMapped && midiParametersAreAutomatable);
    // A MIDI-mapped ordinary parameter is treated as ordinary: it is reported once, taken out of
    // the mapped set and out of every lookup table. Later duplicates of its id then no longer
    // count as mapped.
    if (midiMapped) {
        if (!ordinary || programChange)
            return;  // driven by MIDI controllers only
        if (!reportedMidiParameterListed.isReported()) {
            StringBuilder message;
            message << "Listed an automatable parameter as a MIDI parameter: ParamID = ";
            message.appendUInt(id);
            message << " index = " << index;
            reportMisbehaviour(reportedMidiParameterListed, message.toString());
        }
        midiMappedParameterIds.erase(id);
        removeMidiMappingsOfParameter(id);
    }
    // Bypass parameters always go to the not-listed list, whatever their other flags.
    if ((flags & ParameterInfo::kIsBypass) != 0) {
        notAutomatableParameters.push_back({index, id});
        return;
    }
    if (!ordinary && !programChange) {
        notAutomatableParameters.push_back({index, id});
        return;
    }
    // The program-change parameter gets a full description, but it is not added to the engine's
    // list; the first one found wins, and it is also tracked as not listed.
    SmartPtr<PluginParameterInfo> parameter(new PluginParameterInfo(this, index, static_cast<int32_t>(id)));
    updateParameterInfo(*parameter);
    if (programChange) {
        if (!programChangeParameter)
            programChangeParameter = parameter;
        notAutomatableParameters.push_back({index, id});
        return;
    }
    // If an earlier index already added this id, this occurrence is dropped entirely, not even
    // tracked as not listed.
    if (findParameterById(id) != nullptr)
        return;  // an earlier parameter with this id owns it
    addParameter(parameter);
    // An earlier index with this id was not listed, for example because it was hidden. The id now
    // maps to this index, its MIDI mappings are removed, and the earlier not-listed entry is
    // erased. Example: index 3 with id 42 hidden, then index 9 with id 42 automatable:
    // parameterIndexById[42] becomes 9 and {3, 42} is erased.
    if (repeated) {
        parameterIndexById[id] = index;
        removeMidiMappingsOfParameter(id);
        const auto first = std::find_if(notAutomatableParameters.begin(), notAutomatableParameters.end(),
                                        [&](const NotAutomatableParameter& p) { return p.id == id; });
        if (first != notAutomatableParameters.end())
            notAutomatableParameters.erase(first);
    }
}

void Vst3PluginInstance::removeMidiMappingsOfParameter(uint32_t id)
{
    // erase returns the next iterator, so deleting while walking the map skips nothing.
    for (auto it = midiControllerParameters.begin(); it != midiControllerParameters.end();) {
        if (it->second == id)
            it = midiControllerParameters.erase(it);
        else
            ++it;
    }
    for (int32_t& entry : channelPressureParameterIds)
        if (entry == static_cast<int32_t>(id))
            entry = -1;
    for (int32_t& entry : pitchBendParameterIds)
        if (entry == static_cast<int32_t>(id))
            entry = -1;
}

void Vst3PluginInstance::updateParameterInfo(PluginParameterInfo& parameter)
{
    ParameterInfo info{};
    // If the info call fails, the parameter keeps whatever description it had.
    if (!getParameterInfoChecked(parameter.pluginIndex, info))
        return;
    IEditController* controller = editController;
    // A negative step count is nonsense: read as continuous.
    const int32_t steps = std::max<int32>(info.stepCount, 0);
    std::vector<String> valueNames;
    if (steps > 0) {
        // One name per step value d/steps for d = 0..last, at most kMaxValueNames names. steps = 2
        // asks for 0, 0.5 and 1. Beyond the cap, names stop but the divisor stays the full step
        // count.
        const int32_t last = std::min(steps, kMaxValueNames - 1);
        valueNames.reserve(static_cast<size_t>(last) + 1);
        for (int32_t d = 0; d <= last; ++d) {
            String128 text = {};
            const ParamValue value = static_cast<double>(d) / static_cast<double>(steps);
            // getParameterInfoChecked succeeded, so the controller is non-null here. A failed text
            // becomes an empty string, keeping each name at its step position.
            const tresult result = vst3Call([&] { return controller->getParamStringByValue(info.id, value, text); });
            valueNames.push_back(result == kResultOk ? text128(text) : String(""));
        }
    }
    const bool readOnly = (info.flags & ParameterInfo::kIsReadOnly) != 0;
    // The default is clamped into 0..1; NaN or an infinity becomes 0.
    const double defaultValue =
        std::isfinite(info.defaultNormalizedValue) ? std::clamp(info.defaultNormalizedValue, 0.0, 1.0) : 0.0;
    // A read-only parameter is never passed as automatable. steps == 1 and steps >= 2 are two
    // separate flags, both false for a continuous parameter (steps 0).
    setParameterInfo(parameter, text128(info.title), text128(info.shortTitle), String(""), text128(info.units),
                     readOnly, (info.flags & ParameterInfo::kCanAutomate) != 0 && !readOnly, steps == 1, steps >= 2,
                     0, steps, defaultValue, -1.0, valueNames);
}

// ---- Tables the audio thread reads -------------------------------------------------------------

int32_t Vst3PluginInstance::getParameterIndexForId(uint32_t id) const
{
    const auto found = parameterIndexById.find(id);
    // An unknown id gives -1. A duplicated id gives the index classifyParameter settled on.
    return found != parameterIndexById.end() ? found->second : -1;
}

bool Vst3PluginInstance::findMidiControllerParameter(int16_t channel, int16_t controller, int32_t& id) const
{
    // The range check must come before the key is formed, or out-of-range pairs would alias:
    // channel 0, controller 300 would give 300, the key of channel 1, controller 44.
    if (channel < 0 || channel > 15 || controller < 0 || controller > 127)
        return false;
    const auto found = midiControllerParameters.find(controllerKey(channel, controller));
    if (found == midiControllerParameters.end())
        return false;
    id = static_cast<int32_t>(found->second);
    return true;
}

int32_t Vst3PluginInstance::getChannelPressureParameterId(int32_t channel) const
{
    // Gives -1 both for a channel out of range and for a channel with no mapped parameter.
    return channel >= 0 && channel < 16 ? channelPressureParameterIds[static_cast<size_t>(channel)] : -1;
}

int32_t Vst3PluginInstance::getPitchBendParameterId(int32_t channel) const
{
    return channel >= 0 && channel < 16 ? pitchBendParameterIds[static_cast<size_t>(channel)] : -1;
}

// ---- Values and texts --------------------------------------------------------------------------

String Vst3PluginInstance::getCurrentParameterValueText(PluginParameterInfo& parameter)
{
    // Formats the controller's current value for this parameter's id.
    return getParameterValueText(parameter, getParameterNormalizedValue(static_cast<uint32_t>(parameter.id)));
}

String Vst3PluginInstance::getParameterValueText(PluginParameterInfo& parameter, double normalized)
{
    IEditController* controller = editController;
    if (controller == nullptr)
        return String("");
    String128 text = {};
    const ParamID id = static_cast<ParamID>(parameter.id);
    // An empty text stands for both a missing controller and a failed conversion.
    if (vst3Call([&] { return controller->getParamStringByValue(id, normalized, text); }) != kResultOk)
        return String("");
    return text128(text);
}

double Vst3PluginInstance::getParameterNormalizedValue(uint32_t id)
{
    IEditController* controller = editController;
    if (controller == nullptr)
        return 0.0;
    return vst3PluginCall(0.0, [&] { return controller->getParamNormalized(id); });
}

double Vst3PluginInstance::getParameterNormalizedValueFromText(PluginParameterInfo& parameter, const String& text)
{
    IEditController* controller = editController;
    if (controller == nullptr)
        throw PluginException(
            String("VST 3 plug-in does not have an edit controller so cannot determine parameter value from text"));
    std::u16string units = text.toUtf16();
    // An explicit 0 is appended, so the plug-in reads a terminated string.
    units.push_back(0);
    ParamValue value = 0.0;
    const ParamID id = static_cast<ParamID>(parameter.id);
    if (vst3Call([&] {
            return controller->getParamValueByString(id, reinterpret_cast<TChar*>(units.data()), value);
        }) != kResultOk)
        throw PluginException(String("Could not get parameter value from string"));
    // NaN fails both comparisons: refused as well.
    if (!(value >= 0.0 && value <= 1.0))
        throw PluginException(String("Plug-in normalized value from text is not in the range 0...1"));
    return value;
}

// ---- Parameters the engine does not list --------------------------------------------------------

void Vst3PluginInstance::onParameterValueChanged(int32_t pluginIndex, uint32_t id, double value)
{
    PluginInstance::onParameterValueChanged(pluginIndex, id, value);
    // Listed parameters are handled by the base alone. Only parameters the engine does not list
    // get this extra notification, with the value narrowed to float.
    if (findParameterByPluginIndex(pluginIndex) == nullptr)
        sendNotification(SmartPtr<PluginHostNotification>(
            new UpdateNotAutomatableParameterValueNotification(pluginIndex, static_cast<float>(value))));
}

SmartPtr<NotAutomatableParameterValues> Vst3PluginInstance::getNotAutomatableParameterValues()
{
    SmartPtr<NotAutomatableParameterValues> result;
    // Only values that differ exactly from the last reported one are collected. The result stays
    // null when nothing changed, so the allocation happens only on the first change.
    for (const NotAutomatableParameter& parameter : notAutomatableParameters) {
        const size_t index = static_cast<size_t>(parameter.pluginIndex);
        // The bound check skips any entry whose plug-in index lies outside the n slots sized in
        // buildParameterList.
        if (index >= lastNotAutomatableValues.size())
            continue;
        const double value = getCheckedNormalizedValue(parameter.id);
        if (value == lastNotAutomatableValues[index])
            continue;
        if (!result) {
            result = new NotAutomatableParameterValues;
            result->values.reserve(notAutomatableParameters.size());
        }
        result->values.push_back({parameter.pluginIndex, static_cast<float>(value)});
        lastNotAutomatableValues[index] = value;
    }
    return result;
}

// ---- Root unit and key names --------------------------------------------------------------------

void Vst3PluginInstance::loadRootUnitInfo()
{
    // The flag is set first, so getKeyName does not retry a load that failed. programListId -1
    // means no program list.
    rootUnitInfoLoaded = true;
    programListId = -1;
    programChangeParameter = nullptr;
    IUnitInfo* units = unitInfo;
    if (editController == nullptr || units == nullptr)
        return;
    // Unit 0 is taken as the root unit, and its program list id feeds classifyParameter.
    if (vst3PluginCall<int32>(0, [&] { return units->getUnitCount(); }) <= 0)
        return;
    UnitInfo info{};
    if (vst3Call([&] { return units->getUnitInfo(0, info); }) == kResultOk) {
        rootUnitInfo = info;
        programListId = info.programListId;
    }
}

String Vst3PluginInstance::getKeyName(int32_t, int32_t key)
{
    if (!rootUnitInfoLoaded)
        loadRootUnitInfo();
    IUnitInfo* units = unitInfo;
    if (units == nullptr)
        return String("");
    // Three lookups are tried in order: list 0 with program 0, list -1 with program 0, then the
    // root unit's list with the current program. The first kResultOk wins. The first argument of
    // getKeyName is ignored.
    const int32_t attempts[3][2] = {{0, 0}, {-1, 0}, {rootUnitInfo.programListId, getCurrentProgram()}};
    for (const auto& attempt : attempts) {
        String128 name = {};
        const tresult result = vst3Call([&] {
            return units->getProgramPitchName(attempt[0], attempt[1], static_cast<int16>(key), name);
        });
        if (result == kResultOk)
            return text128(name);
    }
    return String("");
}

// ---- The processor-to-editor hand-over and the controller's reports -----------------------------

void Vst3PluginInstance::applyProcessorParamUpdate(void* instance, int32_t index, double value, bool fromPlugin)
{
    // A static trampoline for queue->consume, which passes back the instance given to it in
    // onIdle.
    static_cast<Vst3PluginInstance*>(instance)->applyProcessorParamUpdate(index, value, fromPlugin);
}

void Vst3PluginInstance::applyProcessorParamUpdate(int32_t index, double value, bool fromPlugin)
{
    IEditController* controller = editController;
    if (controller == nullptr)
        return;
    // For a listed parameter, the engine hears plug-in-originated values with the list index and a
    // timestamp. That happens before the checks below, so it happens even when the controller is
    // not updated.
    if (PluginParameterInfo* parameter = findParameterByPluginIndex(index)) {
        if (fromPlugin)
            sendNotification(SmartPtr<PluginHostNotification>(new UpdateParameterNotification(
                parameter->listIndex, value, base::core::System::getTimeNanos(true))));
        // A gesture in progress owns the controller's value; a read-only one is the plug-in's.
        if (parameter->isEditing() || parameter->isReadOnly())
            return;
        const ParamID id = static_cast<ParamID>(parameter->id);
        IEditControllerHostEditing* editing = hostEditing;
        // Without host editing, or for automatable parameters, the value is set directly.
        // Otherwise the set is wrapped in begin/endEditFromHost.
        if (editing != nullptr && !parameter->isAutomatable()) {
            vst3Call([&] { return editing->beginEditFromHost(id); });
            vst3Call([&] { return controller->setParamNormalized(id, value); });
            vst3Call([&] { return editing->endEditFromHost(id); });
        } else {
            vst3Call([&] { return controller->setParamNormalized(id, value); });
        }
        return;
    }
    // A not-listed parameter is set by id straight from the index table, with no notification. A
    // slot whose info call failed holds id 0, and an out-of-range index is ignored.
    if (index >= 0 && static_cast<size_t>(index) < parameterIdByIndex.size()) {
        const ParamID id = parameterIdByIndex[static_cast<size_t>(index)];
        vst3Call([&] { return controller->setParamNormalized(id, value); });
    }
}

void Vst3PluginInstance::onIdle()
{
    PluginInstance::onIdle();
    // The queue is consumed only once the audio side has published it.
    if (ProcessorToEditorParamUpdateQueue* queue = paramUpdateQueue.get())
        if (queue->isPublished())
            queue->consume(this, &Vst3PluginInstance::applyProcessorParamUpdate);
    // After the controller heard the program's value: the engine reads the values again.
    if (programValuesChanged.exchange(false, std::memory_order_acq_rel))
        applyParameterValuesChanged(true);
    if (IMidiLearn* learn = midiLearn) {
        // The acquire load of the pending flag orders the relaxed channel and number reads after
        // the writer's stores. The flag is cleared before the plug-in is told, and the input is
        // always reported on bus 0.
        if (liveMidiControllerPending.load(std::memory_order_acquire)) {
            const int16 channel = static_cast<int16>(liveMidiControllerChannel.load(std::memory_order_relaxed));
            const CtrlNumber number = static_cast<CtrlNumber>(liveMidiControllerNumber.load(std::memory_order_relaxed));
            liveMidiControllerPending.exchange(false, std::memory_order_acq_rel);
            vst3Call([&] { return learn->onLiveMIDIControllerInput(0, channel, number); });
        }
    }
}
