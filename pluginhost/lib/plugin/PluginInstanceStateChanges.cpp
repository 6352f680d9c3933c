// PluginInstance, second part: the dirty flags, their processing into notifications, and the
// restart-of-processing handshake with its throttle for restarts that change nothing.

#include "base/core/StringBuilder.h"
#include "base/core/System.h"
#include "plugin/PluginException.h"
#include "plugin/PluginInstance.h"
#include "protocol/AllNotifications.h"
#include "protocol/PluginInstanceState.h"

using base::core::LogSeverity;
using base::core::SmartPtr;
using base::core::String;
using base::core::StringBuilder;

namespace {

// Puts a flag back to the value it had when the scope began, also when an exception leaves.
class RestoreOnExit
{
public:
    RestoreOnExit(std::atomic<bool>& flag, bool value) : mFlag(flag), mValue(value) {}
    ~RestoreOnExit() { mFlag = mValue; }

private:
    std::atomic<bool>& mFlag;
    bool mValue;
};

constexpr int32_t kUnchangedRestartLimit = 10;
constexpr int64_t kUnchangedRestartWindowMillis = 4999;

}  // namespace

// ---- Reports of the plug-in -----------------------------------------------------------------

void PluginInstance::parameterValuesChanged(bool refreshModulatedValues)
{
    if (isOnMainThread()) {
        applyParameterValuesChanged(refreshModulatedValues);
        return;
    }
    runOnMainThread([this, refreshModulatedValues] {
        applyParameterValuesChanged(refreshModulatedValues);
    });
}

void PluginInstance::applyParameterValuesChanged(bool refreshModulatedValues)
{
    if (refreshModulatedValues) {
        // The plug-in's values changed wholesale (a preset, a restore): what the host knew is
        // stale. The listed parameters are read again too, so that the next edit of any of
        // them still has a true old value for the undo history.
        lastKnownValues.clear();
        for (const SmartPtr<PluginParameterInfo>& parameter : parameters) {
            const uint32_t id = static_cast<uint32_t>(parameter->id);
            lastKnownValues[id] = getCheckedNormalizedValue(id);
        }
        for (uint32_t id : modulatedParameterIds)
            lastKnownValues[id] = getCheckedNormalizedValue(id);
    }
    stateChangeFlags.set(StateChangeFlags::ParamValues);
    noteUndoStateChange();
}

void PluginInstance::parameterListChanged(bool refreshModulatedValues)
{
    if (isOnMainThread()) {
        doParameterListChanged(refreshModulatedValues);
        return;
    }
    runOnMainThread([this, refreshModulatedValues] {
        doParameterListChanged(refreshModulatedValues);
    });
}

void PluginInstance::doParameterListChanged(bool refreshModulatedValues)
{
    applyParameterValuesChanged(refreshModulatedValues);
    stateChangeFlags.set(StateChangeFlags::ParamList);
    parameterListValid = false;
    noteUndoStateChange();
}

void PluginInstance::parameterNameOrDefaultValueChanged()
{
    if (isOnMainThread()) {
        doParameterNameOrDefaultValueChanged();
        return;
    }
    runOnMainThread([this] { doParameterNameOrDefaultValueChanged(); });
}

void PluginInstance::doParameterNameOrDefaultValueChanged()
{
    stateChangeFlags.set(StateChangeFlags::ParamsNameOrDefaultValue);
    noteUndoStateChange();
}

void PluginInstance::ioBusesChanged()
{
    if (unchangedRestartsReported.isReported())
        return;
    if (isOnMainThread()) {
        doIoBusesChanged();
        return;
    }
    runOnMainThread([this] { doIoBusesChanged(); });
}

void PluginInstance::doIoBusesChanged()
{
    if (unchangedRestartsReported.isReported())
        return;
    stateChangeFlags.set(StateChangeFlags::IoBuses);
    noteUndoStateChange();
}

void PluginInstance::latencyChanged()
{
    if (unchangedRestartsReported.isReported() || inStateChangeProcessing)
        return;
    if (ignoreUnchangedLatencyReports) {
        const int64_t known = ioStateLatency.load();
        if (known != kNoIOStateLatency && static_cast<int64_t>(getLatency()) == known)
            return;
    }
    stateChangeFlags.set(StateChangeFlags::Latency);
}

// ---- Processing -----------------------------------------------------------------------------

void PluginInstance::processStateChanges()
{
    if (!notificationsStarted || inStateChangeProcessing || restartCued)
        return;
    const uint32_t flags = stateChangeFlags.snapshot();
    if (flags == 0)
        return;
    inStateChangeProcessing = true;
    RestoreOnExit restore(inStateChangeProcessing, false);

    if (isTracing()) {
        base::core::log(String(), LogSeverity::Trace, [flags](StringBuilder& builder) {
            builder << "PluginHost: Processing plugin state changes:";
            StateChangeFlags::appendTraceWords(builder, flags);
        });
    }

    if ((flags & StateChangeFlags::kRestartFlags) != 0) {
        if ((flags & StateChangeFlags::ParamList) != 0 && proxyHandler != nullptr)
            removeQueuedParameterUpdatesOnHandler();
        // The flags stay set: the restart handles and clears them.
        requestRestartProcessing(false);
        return;
    }

    if ((flags & StateChangeFlags::IoBusNames) != 0) {
        stateChangeFlags.clear(StateChangeFlags::IoBusNames);
        processBusNameChange();
    }

    if (stateChangeFlags.isSet(StateChangeFlags::ParamsNameOrDefaultValue)) {
        stateChangeFlags.clear(StateChangeFlags::ParamsNameOrDefaultValue);
        if (!stateChangeFlags.isSet(StateChangeFlags::ParamValues)) {
            sendParametersNameOrDefaultValue();
            return;
        }
    }

    if (stateChangeFlags.isSet(StateChangeFlags::ParamValues)) {
        stateChangeFlags.clear(StateChangeFlags::ParamValues);
        if (proxyHandler != nullptr)
            removeQueuedParameterUpdatesOnHandler();
        for (const SmartPtr<PluginParameterInfo>& parameter : parameters)
            updateParameterInfo(*parameter);
        // A full update stands for any pending name or default change too.
        SmartPtr<UpdateAllParametersNotification> n(new UpdateAllParametersNotification);
        n->_state = captureState();
        sendNotification(n);
    }
}

void PluginInstance::processBusNameChange()
{
    SmartPtr<PluginIOState> fresh(new PluginIOState(*this));
    if (!ioState || !fresh->hasSameBuses(*ioState) || fresh->latency != ioState->latency)
        return;  // the layout changed as well: the coming restart reports the whole state
    SmartPtr<BusNamesChangedNotification> n(new BusNamesChangedNotification);
    auto rename = [](std::vector<SmartPtr<PluginAudioBus>>& current,
                     const std::vector<SmartPtr<PluginAudioBus>>& renamed,
                     std::vector<SmartPtr<RenamedBus>>& out) {
        for (size_t i = 0; i < current.size() && i < renamed.size(); ++i) {
            if (current[i]->name == renamed[i]->name)
                continue;  // the empty text is the null String, so "" equals null
            // Buses are shared and immutable; the current state gets a renamed copy.
            SmartPtr<PluginAudioBus> bus(new PluginAudioBus(*current[i]));
            bus->name = renamed[i]->name;
            current[i] = bus;
            out.push_back(SmartPtr<RenamedBus>(
                new RenamedBus(static_cast<int32_t>(i), renamed[i]->name)));
        }
    };
    rename(ioState->inputBuses, fresh->inputBuses, n->_inputBuses);
    rename(ioState->outputBuses, fresh->outputBuses, n->_outputBuses);
    if (!n->_inputBuses.empty() || !n->_outputBuses.empty())
        sendNotification(n);
}

void PluginInstance::sendParametersNameOrDefaultValue()
{
    SmartPtr<UpdateParametersNameOrDefaultValueNotification> n(
        new UpdateParametersNameOrDefaultValueNotification);
    for (const SmartPtr<PluginParameterInfo>& parameter : parameters) {
        const String name = parameter->name;
        const String shortName = parameter->shortName;
        const double defaultValue = parameter->defaultValue;
        updateParameterInfo(*parameter);
        // A NaN default always counts as changed.
        if (parameter->name != name || parameter->shortName != shortName ||
            !(parameter->defaultValue == defaultValue)) {
            ParameterNameOrDefaultValue entry;
            entry.parameterIndex = parameter->listIndex;
            entry.name = parameter->name;
            entry.shortName = parameter->shortName;
            entry.defaultNormalizedValue = parameter->defaultValue;
            n->_parameters.push_back(entry);
        }
    }
    if (!n->_parameters.empty())
        sendNotification(n);
}

void PluginInstance::requestRestartProcessing(bool skipFades)
{
    if (restartCued) {
        trace("PluginHost: Requesting restart of audio processing, yet one is already cued -> "
              "do nothing");
        return;
    }
    trace("PluginHost: Requesting restart of audio processing");
    restartCued = true;
    SmartPtr<RequestRestartProcessingNotification> n(new RequestRestartProcessingNotification);
    n->_skipFades = skipFades;
    sendNotification(n);
}

void PluginInstance::readyToRestartProcessing(bool& parametersRebuilt)
{
    RestoreOnExit restore(inStateChangeProcessing, inStateChangeProcessing.exchange(true));
    trace("PluginHost: Ready to restart audio processing");
    const uint32_t handled =
        stateChangeFlags.snapshot() &
        (StateChangeFlags::ParamList | StateChangeFlags::ParamValues |
         StateChangeFlags::ParamsNameOrDefaultValue | StateChangeFlags::IoBuses |
         StateChangeFlags::Latency | StateChangeFlags::IoBusesActiveState);

    // Audio threads stay out while the plug-in restarts and its IO state (with the audio
    // context they use) is replaced; the gate opens again however the restart ends.
    struct AudioGateReopener
    {
        PluginInstance& instance;
        ~AudioGateReopener() { instance.openAudioGate(); }
    } reopenAudioGate{*this};
    try {
        if (!closeAudioGate()) {
            base::core::StringBuilder text;
            text << "An audio thread is still inside the plug-in after "
                 << getAudioLeaveTimeoutMillis() << " ms";
            throw PluginException(text.toString());
        }
        deactivate();
        appliedRealtime = requestedRealtime;
        activate();
        onRestartProcessing();
    } catch (...) {
        // The client stopped audio for this restart and waits for its reply, which reports the
        // failure. The cue must end with it, or no later restart could ever be requested. The
        // changes it was to handle are dropped as well: asking again at once would send the
        // client round the same failing handshake for ever; the plug-in's next report asks
        // anew.
        restartCued = false;
        currentAudioContext = nullptr;
        currentNativeAudioContext = nullptr;
        stateChangeFlags.clear(handled);
        throw;
    }
    restartCued = false;
    currentAudioContext = nullptr;
    currentNativeAudioContext = nullptr;

    const SmartPtr<PluginIOState> oldState = ioState;
    parametersRebuilt =
        (handled & (StateChangeFlags::ParamValues | StateChangeFlags::ParamList)) != 0;
    if (parametersRebuilt)
        rebuildParameterList();
    setIOState(SmartPtr<PluginIOState>(new PluginIOState(*this)));

    if (oldState)
        noteRestartOutcome(*oldState, *ioState, parametersRebuilt);

    uint32_t cleared = handled;
    if ((handled & StateChangeFlags::IoBuses) != 0)
        cleared |= StateChangeFlags::IoBusNames;
    stateChangeFlags.clear(cleared);
}

void PluginInstance::noteRestartOutcome(const PluginIOState& oldState,
                                        const PluginIOState& newState, bool parametersRebuilt)
{
    if (unchangedRestartsReported.isReported() || parametersRebuilt)
        return;
    if (oldState.latency != newState.latency || !oldState.hasSameBuses(newState)) {
        noOpRestartCount = 0;
        return;
    }
    const int64_t now = base::core::System::getTimeMillis();
    const int32_t count = noOpRestartCount++;
    if (count == 0) {
        noOpRestartStartTime = now;
    } else if (count + 1 == kUnchangedRestartLimit) {
        if (now - noOpRestartStartTime > kUnchangedRestartWindowMillis) {
            noOpRestartCount = 0;
        } else {
            reportMisbehaviour(
                unchangedRestartsReported,
                "Plug-in reported that IO bus or latency changed 10 times in 5 seconds but in "
                "all cases nothing actually changed. This notification will be ignored in the "
                "future to prevent audio drop outs.");
        }
    }
}
