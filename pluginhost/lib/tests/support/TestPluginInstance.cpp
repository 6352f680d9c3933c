/*
 * Implements TestPluginInstance's scripted behaviour: format calls append their name to calls and
 * bump a counter, parameters are looked up by id in scriptedParameters, flags set by a test make
 * activation, presets or text parsing throw, and buses and the parameter list are built from the
 * script.
 */
#include "support/TestPluginInstance.h"

using base::core::SmartPtr;
using base::core::String;

TestPluginInstance::TestPluginInstance(PluginHost* host, int32_t instanceId,
                                       const SmartPtr<Plugin>& plugin, int32_t sampleRate,
                                       int32_t blockSize, bool realtime)
    : PluginInstance(host, instanceId, plugin, sampleRate, blockSize, realtime, 0, String(),
                     String())
{
}

TestPluginInstance::Parameter* TestPluginInstance::scripted(uint32_t id)
{
    // Linear search; with duplicate ids the first match wins, and an unknown id gives nullptr.
    for (Parameter& parameter : scriptedParameters) {
        if (parameter.id == id)
            return &parameter;
    }
    return nullptr;
}

void TestPluginInstance::setParameterValue(uint32_t id, double value)
{
    // Ids that no scripted parameter has are ignored.
    if (Parameter* parameter = scripted(id))
        parameter->value = value;
}

void TestPluginInstance::activate()
{
    // Recorded and counted before the refusal check, so a refused activation still shows in calls
    // and activateCalls while activationState keeps its prior value.
    calls.push_back("activate");
    ++activateCalls;
    if (refuseActivation)
        throw TestFormatException("The plug-in refused to activate");
    activationState = Active;
}

void TestPluginInstance::deactivate()
{
    calls.push_back("deactivate");
    ++deactivateCalls;
    // Only an Active instance becomes Inactive; any other state, Processing included, stays.
    if (activationState == Active)
        activationState = Inactive;
}

void TestPluginInstance::destroy()
{
    calls.push_back("destroy");
    ++destroyCalls;
}

void TestPluginInstance::stopProcessing()
{
    calls.push_back("stopProcessing");
    ++stopProcessingCalls;
}

void TestPluginInstance::destroyGui()
{
    calls.push_back("destroyGui");
    ++destroyGuiCalls;
}

String TestPluginInstance::getCurrentParameterValueText(PluginParameterInfo& parameter)
{
    return parameter.name;
}

double TestPluginInstance::getParameterNormalizedValue(uint32_t id)
{
    // With indexAsId the id is matched against pluginIndex, not id: a parameter with pluginIndex 3
    // and id 70 answers for 3, not 70. Unknown ids give 0.
    if (indexAsId) {
        for (const Parameter& parameter : scriptedParameters) {
            if (static_cast<uint32_t>(parameter.pluginIndex) == id)
                return parameter.value;
        }
        return 0;
    }
    const Parameter* parameter = scripted(id);
    return parameter != nullptr ? parameter->value : 0;
}

void TestPluginInstance::loadPreset(const String&)
{
    calls.push_back("loadPreset");
    // Called before any value changes and before any throw.
    modified();
    for (const auto& [id, value] : presetValues) {
        setParameterValue(id, value);
        // A plug-in reports the values it takes from a preset like any other change.
        if (const Parameter* parameter = scripted(id))
            pluginChangedNormalizedValue(parameter->pluginIndex, id, value);
    }
    // The gesture and the values come before the throws, so a failing preset still leaves its
    // values and gesture behind.
    if (gestureDuringPreset >= 0) {
        pluginBeginEditParameter(gestureDuringPreset, 0);
        pluginEndEditParameter(gestureDuringPreset, 0);
    }
    if (throwOnLoadPreset)
        throw base::core::IOException("The preset is damaged");
    if (throwPlainExceptionOnLoadPreset)
        throw TestFormatException("The plug-in rejected the preset");
}

void TestPluginInstance::savePreset(const String&)
{
    calls.push_back("savePreset");
    if (throwPlainExceptionOnSavePreset)
        throw TestFormatException("The plug-in could not write its state");
}

void TestPluginInstance::getAudioInputBuses(std::vector<SmartPtr<PluginAudioBus>>& buses)
{
    int32_t first = 0;
    // Channels are numbered across buses: inputChannels {2, 1} gives a bus at 0 with 2 channels
    // and one at 2 with 1; only the first gets true as last argument, and missing names become
    // null Strings.
    for (size_t i = 0; i < inputChannels.size(); ++i) {
        const String name = i < inputBusNames.size() ? inputBusNames[i] : String();
        buses.push_back(SmartPtr<PluginAudioBus>(
            new PluginAudioBus(name, first, inputChannels[i], i == 0)));
        first += inputChannels[i];
    }
}

void TestPluginInstance::getAudioOutputBuses(std::vector<SmartPtr<PluginAudioBus>>& buses)
{
    int32_t first = 0;
    for (size_t i = 0; i < outputChannels.size(); ++i) {
        const String name = i < outputBusNames.size() ? outputBusNames[i] : String();
        buses.push_back(SmartPtr<PluginAudioBus>(
            new PluginAudioBus(name, first, outputChannels[i], i == 0)));
        first += outputChannels[i];
    }
}

void TestPluginInstance::buildParameterList()
{
    for (const Parameter& scriptedParameter : scriptedParameters) {
        SmartPtr<PluginParameterInfo> parameter(new PluginParameterInfo(
            this, scriptedParameter.pluginIndex, static_cast<int32_t>(scriptedParameter.id)));
        updateParameterInfo(*parameter);
        addParameter(parameter);
    }
}

void TestPluginInstance::updateParameterInfo(PluginParameterInfo& parameter)
{
    ++updateParameterInfoCalls;
    // Infos whose id has no scripted parameter are counted but left unchanged.
    const Parameter* scriptedParameter = scripted(static_cast<uint32_t>(parameter.id));
    if (scriptedParameter == nullptr)
        return;
    setParameterInfo(parameter, scriptedParameter->name, scriptedParameter->name, String(),
                     String(), false, true, false, false, 0, 1, scriptedParameter->defaultValue,
                     -1, {});
}

double TestPluginInstance::getParameterNormalizedValueFromText(PluginParameterInfo&,
                                                               const String& text)
{
    if (throwOnTextParse)
        throw TestFormatException("Not a number");
    // Any non-null text parses to 0.5 and a null String to 0.0, unless throwOnTextParse is set.
    return text.isNull() ? 0.0 : 0.5;
}
