// The parameter list of a VST 3 instance as far as processing needs it: the plug-in index and id
// tables, the records the engine sees, value texts, the MIDI mapping tables, the controller's
// edit reports and the idle drain of the processor-to-editor queue. Main thread, except where a
// member says otherwise.

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "base/core/StringBuilder.h"
#include "plugin/PluginParameterInfo.h"
#include "vst3/Vst3CallBoundary.h"
#include "vst3/Vst3Plugin.h"
#include "vst3/Vst3PluginInstance.h"

using base::core::SmartPtr;
using base::core::String;
using base::core::StringBuilder;
using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// The engine's record fields of one VST 3 parameter.
void fillRecord(Vst3PluginInstance& instance, PluginParameterInfo& parameter, const ParameterInfo& info)
{
    const String name = vst3FixedText16(info.title, sizeof(info.title) / sizeof(info.title[0]));
    const String shortName = vst3FixedText16(info.shortTitle, sizeof(info.shortTitle) / sizeof(info.shortTitle[0]));
    const String units = vst3FixedText16(info.units, sizeof(info.units) / sizeof(info.units[0]));
    const int32_t steps = std::clamp<int32>(info.stepCount, 0, 1 << 24);
    const double defaultValue = std::isfinite(info.defaultNormalizedValue)
                                    ? std::clamp(info.defaultNormalizedValue, 0.0, 1.0)
                                    : 0.0;
    instance.setParameterInfo(parameter, name, shortName, String(""), units,
                              (info.flags & ParameterInfo::kIsReadOnly) != 0,
                              (info.flags & ParameterInfo::kCanAutomate) != 0, steps == 1, steps > 1, 0, steps,
                              defaultValue, 0.0, std::vector<String>());
}

}  // namespace

void Vst3PluginInstance::buildParameterList()
{
    parameterIdByIndex.clear();
    parameterIndexById.clear();
    IEditController* controller = editController;
    if (controller == nullptr)
        return;
    int32 count = vst3PluginCall<int32>(0, [&] { return controller->getParameterCount(); });
    if (count > kMaxVst3Parameters) {
        logError((StringBuilder() << "Plugin " << getProductName()
                                  << " reports more parameter than Zelvor can manage: " << count
                                  << ". Shrinking the parameter count to: " << kMaxVst3Parameters)
                     .toString());
        count = kMaxVst3Parameters;
    }
    count = std::max<int32>(count, 0);
    parameterIdByIndex.reserve(static_cast<size_t>(count));
    for (int32 i = 0; i < count; ++i) {
        ParameterInfo info{};
        const tresult result = vst3Call([&] { return controller->getParameterInfo(i, info); });
        // An index whose info fails keeps its place (plug-in indexes count every parameter).
        parameterIdByIndex.push_back(result == kResultOk ? info.id : 0);
        if (result != kResultOk)
            continue;
        if (!parameterIndexById.emplace(info.id, i).second) {
            if (!duplicateParameterIdReported.isReported())
                reportMisbehaviour(duplicateParameterIdReported,
                                   (StringBuilder() << "The param id " << static_cast<uint32_t>(info.id)
                                                    << " is not unique")
                                       .toString());
            continue;
        }
        SmartPtr<PluginParameterInfo> parameter(new PluginParameterInfo(this, i, static_cast<int32_t>(info.id)));
        fillRecord(*this, *parameter, info);
        addParameter(parameter);
    }
    buildMidiMapping();
}

void Vst3PluginInstance::buildMidiMapping()
{
    std::fill(midiControllerParameters.begin(), midiControllerParameters.end(), -1);
    IMidiMapping* mapping = midiMapping;
    if (mapping == nullptr)
        return;
    for (int16 channel = 0; channel < 16; ++channel) {
        for (int32 controller = 0; controller < kMappedControllers; ++controller) {
            ParamID id = 0;
            const tresult result = vst3Call([&] {
                return mapping->getMidiControllerAssignment(0, channel, static_cast<CtrlNumber>(controller), id);
            });
            if (result == kResultOk && parameterIndexById.count(id) != 0)
                midiControllerParameters[static_cast<size_t>(channel * kMappedControllers + controller)] = id;
        }
    }
}

int64_t Vst3PluginInstance::findMidiControllerParameter(int32_t channel, int32_t controller) const
{
    if (channel < 0 || channel > 15 || controller < 0 || controller >= kMappedControllers)
        return -1;
    return midiControllerParameters[static_cast<size_t>(channel * kMappedControllers + controller)];
}

int32_t Vst3PluginInstance::getParameterIndexForId(uint32_t id) const
{
    const auto found = parameterIndexById.find(id);
    return found != parameterIndexById.end() ? found->second : -1;
}

void Vst3PluginInstance::updateParameterInfo(PluginParameterInfo& parameter)
{
    IEditController* controller = editController;
    if (controller == nullptr)
        return;
    ParameterInfo info{};
    if (vst3Call([&] { return controller->getParameterInfo(parameter.pluginIndex, info); }) == kResultOk)
        fillRecord(*this, parameter, info);
}

String Vst3PluginInstance::getCurrentParameterValueText(PluginParameterInfo& parameter)
{
    return getParameterValueText(parameter, getParameterNormalizedValue(static_cast<uint32_t>(parameter.id)));
}

String Vst3PluginInstance::getParameterValueText(PluginParameterInfo& parameter, double normalized)
{
    IEditController* controller = editController;
    if (controller == nullptr)
        return String("");
    String128 text = {};
    const ParamID id = static_cast<ParamID>(parameter.id);
    if (vst3Call([&] { return controller->getParamStringByValue(id, normalized, text); }) != kResultOk)
        return String("");
    return vst3FixedText16(text, sizeof(String128) / sizeof(TChar));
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
        return 0.0;
    std::u16string units = text.toUtf16();
    units.push_back(0);
    ParamValue value = 0.0;
    const ParamID id = static_cast<ParamID>(parameter.id);
    if (vst3Call([&] { return controller->getParamValueByString(id, reinterpret_cast<TChar*>(units.data()), value); }) !=
        kResultOk)
        return getParameterNormalizedValue(id);
    return value;
}

void Vst3PluginInstance::onIdle()
{
    PluginInstance::onIdle();
    IEditController* controller = editController;
    paramUpdateQueue.drain([&](const ProcessorToEditorParamUpdateQueue::Update& update) {
        if (controller != nullptr)
            vst3Call([&] { return controller->setParamNormalized(update.parameterId, update.value); });
        // The plug-in's own changes reach the engine as its edits would.
        if (update.fromPlugin)
            pluginChangedNormalizedValue(update.pluginIndex, update.parameterId, update.value);
    });
    if (IMidiLearn* learn = midiLearn) {
        if (liveMidiControllerPending.load(std::memory_order_acquire)) {
            const int16 channel = static_cast<int16>(liveMidiControllerChannel.load(std::memory_order_relaxed));
            const CtrlNumber number = static_cast<CtrlNumber>(liveMidiControllerNumber.load(std::memory_order_relaxed));
            liveMidiControllerPending.exchange(false, std::memory_order_acq_rel);
            vst3Call([&] { return learn->onLiveMIDIControllerInput(0, channel, number); });
        }
    }
}

void Vst3PluginInstance::controllerBeginEdit(uint32_t id)
{
    const int32_t index = getParameterIndexForId(id);
    if (index >= 0)
        pluginBeginEditParameter(index, id);
}

void Vst3PluginInstance::controllerPerformEdit(uint32_t id, double value)
{
    const int32_t index = getParameterIndexForId(id);
    if (index >= 0)
        pluginChangedNormalizedValue(index, id, value);
}

void Vst3PluginInstance::controllerEndEdit(uint32_t id)
{
    const int32_t index = getParameterIndexForId(id);
    if (index >= 0)
        pluginEndEditParameter(index, id);
}

void Vst3PluginInstance::controllerRestart(int32_t flags)
{
    if ((flags & kLatencyChanged) != 0)
        latencyChanged();
    if ((flags & kIoChanged) != 0)
        ioBusesChanged();
    if ((flags & kIoTitlesChanged) != 0)
        markStateChanged(StateChangeFlags::IoBusNames);
    if ((flags & kParamTitlesChanged) != 0)
        parameterNameOrDefaultValueChanged();
    if ((flags & kParamValuesChanged) != 0)
        parameterValuesChanged(false);
}
