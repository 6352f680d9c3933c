// PluginInstance, third part: the parameter list and its lookups, the values the plug-in
// reports, its edit gestures, and the smaller parameter messages (clearing references,
// transport requests, modulation bookkeeping).

#include <algorithm>
#include <cmath>

#include "base/core/StringBuilder.h"
#include "base/core/System.h"
#include "plugin/PluginInstance.h"
#include "protocol/AllNotifications.h"

using base::core::SmartPtr;
using base::core::String;
using base::core::StringBuilder;

// ---- The list ---------------------------------------------------------------------------------

void PluginInstance::enterParameter(PluginParameterInfo* parameter)
{
    // A negative plug-in index leaves the parameter out of the index table. A larger index grows
    // the table and fills the gap with nulls: index 5 in a table of size 2 resizes it to 6, and
    // slots 2 to 4 stay null.
    const int32_t pluginIndex = parameter->pluginIndex;
    if (pluginIndex >= 0) {
        const size_t slot = static_cast<size_t>(pluginIndex);
        if (parametersByPluginIndex.size() <= slot)
            parametersByPluginIndex.resize(slot + 1, nullptr);
        parametersByPluginIndex[slot] = parameter;
    }
    // When ids are plug-in indexes, findParameterById goes through the index table instead, so the
    // id map is left empty.
    if (!usesParameterIndexAsId())
        parametersById[static_cast<uint32_t>(parameter->id)] = parameter;
}

void PluginInstance::addParameter(const SmartPtr<PluginParameterInfo>& parameter)
{
    if (!parameter)
        return;
    // The list index is taken before push_back, so it equals the new entry's position in
    // parameters.
    parameter->listIndex = static_cast<int32_t>(parameters.size());
    parameters.push_back(parameter);
    enterParameter(parameter.get());
}

void PluginInstance::rebuildParameterList()
{
    // All three lookups are emptied so that no entry of the previous list stays reachable after
    // the rebuild.
    parametersById.clear();
    parametersByPluginIndex.clear();
    parameters.clear();

    buildParameterList();

    // Reversing comes before dropping, so with both set the dropped entries are the last ones in
    // the built order.
    if (reverseParameters)
        std::reverse(parameters.begin(), parameters.end());
    // A negative count drops nothing, and a count above the list size drops everything: a count of
    // 3 with 2 parameters drops 2.
    const size_t dropped =
        std::min(static_cast<size_t>(std::max(droppedFirstParameterCount, 0)), parameters.size());
    if (dropped > 0)
        parameters.erase(parameters.begin(), parameters.begin() + static_cast<ptrdiff_t>(dropped));
    // After a reverse or a drop, the list indexes and both lookups point at old positions or
    // removed entries, so they are rebuilt from the final list. Dropped parameters can no longer
    // be found by id or index.
    if (reverseParameters || dropped > 0) {
        parametersByPluginIndex.clear();
        parametersById.clear();
        for (size_t i = 0; i < parameters.size(); ++i) {
            parameters[i]->listIndex = static_cast<int32_t>(i);
            enterParameter(parameters[i].get());
        }
    }
    parameterListValid = true;

    // The last-known values are the "old" side of every undo record of a value change. Without
    // a seed, the first edit of a parameter would read the plug-in's value, which by then is
    // already the new one.
    for (const SmartPtr<PluginParameterInfo>& parameter : parameters) {
        const uint32_t id = static_cast<uint32_t>(parameter->id);
        // Only ids without a known value are seeded, so values already known before a rebuild are
        // kept.
        if (lastKnownValues.find(id) == lastKnownValues.end())
            lastKnownValues[id] = getCheckedNormalizedValue(id);
    }
}

PluginParameterInfo* PluginInstance::findParameterByPluginIndex(int32_t pluginIndex) const
{
    // The slot can be a null gap as well, so a caller may get nullptr even for an index inside the
    // table.
    if (pluginIndex < 0 || static_cast<size_t>(pluginIndex) >= parametersByPluginIndex.size())
        return nullptr;
    return parametersByPluginIndex[static_cast<size_t>(pluginIndex)];
}

PluginParameterInfo* PluginInstance::findParameterById(uint32_t id)
{
    if (usesParameterIndexAsId()) {
        // An id above INT32_MAX would turn negative when cast to a plug-in index, so it counts as
        // not found.
        if (id > static_cast<uint32_t>(INT32_MAX))
            return nullptr;
        return findParameterByPluginIndex(static_cast<int32_t>(id));
    }
    const auto found = parametersById.find(id);
    return found != parametersById.end() ? found->second : nullptr;
}

void PluginInstance::setParameterInfo(PluginParameterInfo& parameter, const String& name,
                                      const String& shortName, const String& category,
                                      const String& units, bool readOnly, bool automatable,
                                      bool toggle, bool stepped, int32_t minValue,
                                      int32_t maxValue, double defaultValue, double originValue,
                                      const std::vector<String>& valueNames)
{
    // Only a null name gets the fallback, for example "Param 42" for id 42; a blank name that is
    // not null is kept as it is.
    if (name.isNull()) {
        StringBuilder fallback;
        fallback << "Param ";
        fallback.appendUInt(static_cast<uint32_t>(parameter.id));
        parameter.name = fallback.toString();
    } else {
        parameter.name = name;
    }
    parameter.shortName = shortName;
    parameter.category = category;
    parameter.units = units;
    parameter.setReadOnly(readOnly);
    parameter.setAutomatable(automatable);
    parameter.setToggle(toggle);
    parameter.setStepped(stepped);
    parameter.minValue = minValue;
    parameter.maxValue = maxValue;
    parameter.defaultValue = defaultValue;
    parameter.originValue = originValue;
    // Only trailing blank names are cut: {"Off", "On", "", " "} keeps {"Off", "On"}, while a blank
    // name between two real ones stays.
    size_t kept = valueNames.size();
    while (kept > 0 && valueNames[kept - 1].isBlank())
        --kept;
    parameter.valueNames.assign(valueNames.begin(),
                                valueNames.begin() + static_cast<ptrdiff_t>(kept));
}

double PluginInstance::getCheckedNormalizedValue(uint32_t id)
{
    const double value = getParameterNormalizedValue(id);
    // A NaN fails both comparisons and is reported like any other out-of-range value. It is then
    // clamped by the test below: 1.5 gives 1.0, while -0.2 and NaN give 0.0.
    if (value >= 0.0 && value <= 1.0)
        return value;
    StringBuilder message;
    message << "Plug-in returned invalid noramlized value for parameter with id ";
    message.appendUInt(id);
    message << ": " << value;
    reportMisbehaviour(invalidNormalizedValueReported, message.toString());
    return value > 1.0 ? 1.0 : 0.0;
}

// ---- Values -----------------------------------------------------------------------------------

void PluginInstance::pluginChangedNormalizedValue(int32_t pluginIndex, uint32_t id, double value)
{
    // Reports from other threads are posted to the main thread, where the undo history,
    // lastKnownValues and notifications are handled.
    if (isOnMainThread()) {
        onParameterValueChanged(pluginIndex, id, value);
        return;
    }
    runOnMainThread([this, pluginIndex, id, value] {
        onParameterValueChanged(pluginIndex, id, value);
    });
}

void PluginInstance::onParameterValueChanged(int32_t pluginIndex, uint32_t id, double value)
{
    if (loadingPreset)
        return;
    // The parameter is looked up on the main thread when the call runs, so the index is resolved
    // against the list that is current then.
    PluginParameterInfo* parameter = findParameterByPluginIndex(pluginIndex);
    if (parameter == nullptr)
        return;
    const bool editing = parameter->isEditing();
    // With acquaQuirk set, only values reported inside an edit gesture are taken.
    if (acquaQuirk && !editing)
        return;
    // Outside a gesture, a pending full update or restart will report the value anyway.
    if (!editing &&
        stateChangeFlags.isSet(StateChangeFlags::ParamValues | StateChangeFlags::ParamList))
        return;
    if (stateTransferInProgress)
        return;
    const auto known = lastKnownValues.find(id);
    // A value never seen before gets its old side from the plug-in, which by now may already hold
    // the new value.
    const double old = known != lastKnownValues.end() ? known->second : getCheckedNormalizedValue(id);
    // Equal values leave no undo record, but a NaN never equals the old value, so it is always
    // recorded.
    if (hasUndoHistory() && !(old == value))
        undoHistoryRecordParameterChange(id, value, old);
    // The value is remembered even before notifications start, so a later edit still has a true
    // old value.
    lastKnownValues[id] = value;
    if (notificationsStarted) {
        sendNotification(SmartPtr<PluginHostNotification>(new UpdateParameterNotification(
            parameter->listIndex, value, base::core::System::getTimeNanos(true))));
    }
}

// ---- Gestures ---------------------------------------------------------------------------------

void PluginInstance::pluginBeginEditParameter(int32_t pluginIndex, uint32_t)
{
    // The debug switch drops the gesture on every thread before anything else is checked.
    if (simulateMissingBeginEndEdit)
        return;
    if (isOnMainThread()) {
        onBeginEditParameter(pluginIndex);
        return;
    }
    // With acquaQuirk set, a begin from another thread is dropped, and so is its matching end
    // below.
    if (acquaQuirk)
        return;
    runOnMainThread([this, pluginIndex] { onBeginEditParameter(pluginIndex); });
}

void PluginInstance::onBeginEditParameter(int32_t pluginIndex)
{
    if (loadingPreset) {
        reportMisbehaviour(editWhileLoadingPresetReported,
                           "Plug-in called begin edit of parameter while loading a preset");
        return;
    }
    // The undo gesture opens before the parameter lookup, just as onEndEditParameter closes it
    // before its own lookup, so begins and ends stay paired even for unknown indexes.
    if (hasUndoHistory())
        undoHistoryBeginEditGesture();
    PluginParameterInfo* parameter = findParameterByPluginIndex(pluginIndex);
    if (parameter == nullptr)
        return;
    // A nested begin is reported and ignored; the editing flag stays set from the first begin.
    if (parameter->isEditing()) {
        reportMisbehaviour(nestedBeginEditReported, "Sent nested begin parameter edits");
        return;
    }
    parameter->setEditing(true);
    // During a state transfer the gesture is still tracked, but the engine is not told about it.
    if (!stateTransferInProgress) {
        sendNotification(SmartPtr<PluginHostNotification>(new BeginOrEndEditParameterNotification(
            parameter->listIndex, true, base::core::System::getTimeNanos(true))));
    }
}

void PluginInstance::pluginEndEditParameter(int32_t pluginIndex, uint32_t)
{
    // The preset check comes before the debug switch here, unlike in pluginBeginEditParameter, so
    // an end during preset loading is always reported.
    if (loadingPreset) {
        reportMisbehaviour(editWhileLoadingPresetReported,
                           "Plug-in called end edit of parameter while loading a preset");
        return;
    }
    if (simulateMissingBeginEndEdit)
        return;
    if (isOnMainThread()) {
        onEndEditParameter(pluginIndex);
        return;
    }
    if (acquaQuirk)
        return;
    runOnMainThread([this, pluginIndex] { onEndEditParameter(pluginIndex); });
}

void PluginInstance::onEndEditParameter(int32_t pluginIndex)
{
    if (hasUndoHistory())
        undoHistoryEndEditGesture();
    PluginParameterInfo* parameter = findParameterByPluginIndex(pluginIndex);
    if (parameter == nullptr)
        return;
    // An end without a begin is reported and changes nothing, so a parameter's editing flag never
    // goes false twice.
    if (!parameter->isEditing()) {
        reportMisbehaviour(endEditWithoutBeginReported, "Sent end parameter edit without a begin");
        return;
    }
    parameter->setEditing(false);
    if (!stateTransferInProgress) {
        sendNotification(SmartPtr<PluginHostNotification>(new BeginOrEndEditParameterNotification(
            parameter->listIndex, false, base::core::System::getTimeNanos(true))));
    }
}

// ---- Further parameter messages ---------------------------------------------------------------

void PluginInstance::clearParameterReferences(int32_t pluginIndex, bool clearModulations,
                                              bool clearAutomations)
{
    // The index is resolved inside the work, that is, on the main thread, against the list as it
    // stands when the work runs.
    auto work = [this, pluginIndex, clearModulations, clearAutomations] {
        if (PluginParameterInfo* parameter = findParameterByPluginIndex(pluginIndex)) {
            sendNotification(SmartPtr<PluginHostNotification>(
                new ClearParameterReferencesNotification(parameter->listIndex, clearModulations,
                                                         clearAutomations)));
        }
    };
    if (isOnMainThread())
        work();
    else
        runOnMainThread(work, true);
}

void PluginInstance::requestTransportAction(TransportActionRequestType action)
{
    auto work = [this, action] {
        sendNotification(SmartPtr<PluginHostNotification>(
            new TransportActionRequest(static_cast<int32_t>(action))));
    };
    if (isOnMainThread())
        work();
    else
        runOnMainThread(work);
}

void PluginInstance::parameterIsModulated(uint32_t id, double value)
{
    // The id is kept so that applyParameterValuesChanged reads its value again on a wholesale
    // refresh, even when it is not in the list.
    modulatedParameterIds.insert(id);
    lastKnownValues[id] = value;
}

void PluginInstance::parameterNoLongerModulated(uint32_t id)
{
    // The last known value stays in lastKnownValues and keeps serving as the old side of undo
    // records.
    modulatedParameterIds.erase(id);
}
