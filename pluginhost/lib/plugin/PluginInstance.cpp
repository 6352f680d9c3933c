/*
 * Implements the format-independent part of a plug-in instance. It covers the creation and
 * shutdown sequence, the single notification path to the engine through the proxy handler, and
 * preset and state-transfer flags that keep plug-in reports from counting as user edits. It also
 * handles realtime switching through restarts, misbehaviour reports that are held, queued or sent
 * depending on thread and start state, debug actions, and the undo quiet-time seam. Work reported
 * from other threads is moved to the host's main thread through runOnMainThread, which keeps the
 * instance alive until the posted work runs.
 */
#include "plugin/PluginInstance.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "base/core/Debug.h"
#include "base/core/Exception.h"
#include "base/core/StringBuilder.h"
#include "base/core/System.h"
#include "base/core/TextEncoding.h"
#include "base/core/Thread.h"
#include "host/PluginHost.h"
#include "host/PluginHostProxyHandler.h"
#include "plugin/Plugin.h"
#include "protocol/AllNotifications.h"
#include "protocol/PluginInstanceState.h"
#include "undo/PluginUndoHistory.h"

using base::core::LogSeverity;
using base::core::SmartPtr;
using base::core::String;
using base::core::StringBuilder;

namespace {

// blockSize x 1e9 / sampleRate in unsigned 64-bit arithmetic (truncated). A rate of 0 or less
// has no meaningful block duration and would divide by zero: 0 then.
int64_t computeBlockDurationNanos(int32_t sampleRate, int32_t blockSize)
{
    if (sampleRate <= 0)
        return 0;
    // Example: 512 frames at 48000 Hz gives 512 × 1e9 / 48000, which truncates to 10666666 ns.
    const uint64_t nanos = static_cast<uint64_t>(static_cast<uint32_t>(blockSize)) * 1000000000ull /
                           static_cast<uint64_t>(sampleRate);
    return static_cast<int64_t>(nanos);
}

// The most programs a snapshot lists (VST 2 banks hold 128; CLAP presets are no programs).
constexpr int32_t kMaxListedPrograms = 16384;

// One process-wide record of the caps-lock state that was last reported to the engine.
std::atomic<int32_t> sCapsLockState{-1};

}  // namespace

// The names and log category start as placeholders until initNamesAndQuirks reads them from the
// plug-in. The applied realtime mode starts equal to the requested one.
PluginInstance::PluginInstance(PluginHost* host, int32_t instanceId, const SmartPtr<Plugin>& plugin,
                               int32_t sampleRate, int32_t blockSize, bool realtime,
                               int32_t channelPurpose, const String& creationTextA,
                               const String& creationTextB)
    : host(host),
      instanceId(instanceId),
      plugin(plugin),
      productName("(Unknown Product Name)"),
      vendorName("(Unknown Vendor Name)"),
      logCategory("(Uninitialized plug-in)"),
      sampleRate(sampleRate),
      blockSize(blockSize),
      blockDurationNanos(computeBlockDurationNanos(sampleRate, blockSize)),
      initialChannelPurpose(channelPurpose),
      creationTextA(creationTextA),
      creationTextB(creationTextB),
      requestedRealtime(realtime),
      appliedRealtime(realtime)
{
}

PluginInstance::~PluginInstance() = default;

// ---- Base behaviour of format operations --------------------------------------------------

void PluginInstance::getRemoteControls(std::vector<RemoteControlsPage>&) {}

void PluginInstance::updateHardwareChannelMapping(int32_t, int32_t) {}

void PluginInstance::setParameterMappingIndication(int32_t, bool, int16_t, int16_t, int16_t,
                                                   const String&, const String&)
{
}

void PluginInstance::setParameterAutomationIndication(int32_t, int32_t, int16_t, int16_t, int16_t)
{
}

// The base answers false, so the base undo and redo delta operations below are only reached by a
// format that claims support without overriding them.
bool PluginInstance::supportUndoDeltas(int32_t)
{
    return false;
}

void PluginInstance::askPluginToApplyRedoDelta(const void*, int32_t, int32_t)
{
    base::core::illegalState(
        "askPluginToApplyRedoDelta should have been overridden if supportUndoDeltas returns true",
        "pluginhost/lib/src/main/include/plugin/PluginInstance", 1306);
}

void PluginInstance::askPluginToApplyUndoDelta(const void*, int32_t, int32_t)
{
    base::core::illegalState(
        "askPluginToApplyUndoDelta should have been overridden if supportUndoDeltas returns true",
        "pluginhost/lib/src/main/include/plugin/PluginInstance", 1332);
}

// The defaults mean "no curves" and "no non-automatable values"; captureState stores the null
// value as it is.
std::vector<MiniCurveDisplayCurve> PluginInstance::renderMiniCurveDisplay()
{
    return {};
}

SmartPtr<NotAutomatableParameterValues> PluginInstance::getNotAutomatableParameterValues()
{
    return nullptr;
}

// ---- Life cycle ---------------------------------------------------------------------------

void PluginInstance::initNamesAndQuirks()
{
    // The log category is vendor and product joined by a space, for example "V" and "P" give "V
    // P". Log lines use it from here on.
    productName = getProductName();
    vendorName = getVendorName();
    StringBuilder category;
    category << vendorName << " " << productName;
    logCategory = category.toString();
    // The vendor is matched without regard to case. Two vendors get the latency-report quirk, and
    // a third gets its own quirk flag.
    ignoreUnchangedLatencyReports = vendorName.compareIgnoreCase("u-he") == 0 ||
                                    vendorName.compareIgnoreCase("D16 Group Audio Software") == 0;
    acquaQuirk = vendorName.compareIgnoreCase("Acqua") == 0;
}

void PluginInstance::finishCreation(PluginHostProxyHandler* handler)
{
    // This is checked before the list and the IO state are built, so onRestartProcessing runs
    // first and what is built next already reflects its outcome.
    if (stateChangeFlags.isSet(StateChangeFlags::IoBuses | StateChangeFlags::ParamList |
                               StateChangeFlags::Latency)) {
        logError("PluginHost: Plugin needs to restart processing during initialization");
        onRestartProcessing();
    }
    rebuildParameterList();
    proxyHandler = handler;
    // The IO state is built after the parameter list and after the sink is stored. Notifications
    // still stay dropped until startNotifications.
    setIOState(SmartPtr<PluginIOState>(new PluginIOState(*this)));
    // The fresh list and layout already include these changes, so the flags are cleared to keep
    // the first processStateChanges from reporting them again.
    stateChangeFlags.clear(StateChangeFlags::IoBuses | StateChangeFlags::Latency |
                           StateChangeFlags::IoBusNames | StateChangeFlags::ParamList |
                           StateChangeFlags::ParamsNameOrDefaultValue |
                           StateChangeFlags::ParamValues);
    // The IO state and its audio context exist: audio commands may come in.
    audioGate.open();
}

void PluginInstance::setIOState(const SmartPtr<PluginIOState>& state)
{
    // ioStateLatency is an atomic copy for latency reports on other threads. A null state stores
    // the kNoIOStateLatency sentinel.
    ioState = state;
    ioStateLatency = state ? static_cast<int64_t>(state->latency) : kNoIOStateLatency;
    // The audio context of the layout comes with the shared-memory audio contexts.
    currentAudioContext = nullptr;
    currentNativeAudioContext = nullptr;
}

void PluginInstance::startNotifications()
{
    // This is set before the sends below, because sendNotification drops everything while it is
    // false.
    notificationsStarted = true;
    sendDefineKeyNames();
    sendDefineRemoteControls();
    sendVoiceInfo();
    sendHasGainAdjustmentMetering();
    sendHasMiniCurveDisplay();
    sendMiniCurveDisplayIsDynamic();
    sendWantsPluginProjectLocation();
    if (wantsUndoContextUpdates) {
        SmartPtr<SetWantsUndoContextUpdatesNotification> n(new SetWantsUndoContextUpdatesNotification);
        n->_value = true;
        sendNotification(n);
    }
    // setChannelAccessFlags only stores flags before notifications start, so a nonzero value is
    // sent here to catch up.
    if (const int32_t flags = channelAccessFlags.load(); flags != 0) {
        SmartPtr<SetChannelAccessFlagsNotification> n(new SetChannelAccessFlagsNotification);
        n->_value = flags;
        sendNotification(n);
    }
    // The swap empties heldMisbehaviours. Later reports on the main thread are sent directly now
    // that notificationsStarted is true.
    std::vector<String> held;
    held.swap(heldMisbehaviours);
    for (const String& reason : held) {
        SmartPtr<PluginMisbehavingNotification> n(new PluginMisbehavingNotification);
        n->_reason = reason;
        sendNotification(n);
    }
}

void PluginInstance::shutDown()
{
    // The native plug-in is gone after the first shutdown; a second one must not touch it.
    if (activationState == ShutDown)
        return;
    // The gate is closed first so that no new audio command enters while the plug-in is stopped
    // and destroyed.
    audioGate.close();
    shuttingDown = true;
    if (activationState == Processing) {
        // The stop runs on this thread with audioThreadId set to it, so isOnAudioThread answers
        // true inside stopProcessing. The debug hooks run as they do for other audio calls.
        runAudioDebugHooks();
        audioThreadId = base::core::Thread::getCurrentThreadId();
        stopProcessing();
        // The state moves back to Active so that the deactivate branch below also runs for a
        // processing instance.
        activationState = Active;
        audioThreadId = 0;
        currentAudioContext = nullptr;
    }
    closeWindow();
    if (activationState == Active) {
        // A plug-in that refuses to deactivate is still destroyed: the shut-down goes on.
        try {
            deactivate();
        } catch (const base::core::Exception& e) {
            base::core::StringBuilder message;
            message << "Could not deactivate plug-in while shutting down: " << e.getMessage();
            logError(message.toString());
        }
    }
    // destroy runs even when deactivate threw. Marking ShutDown afterwards makes a repeated
    // shutDown return at once.
    destroy();
    activationState = ShutDown;
}

void PluginInstance::runAudioDebugHooks()
{
    if (simulateAudioCrash)
        base::core::System::simulateCrash(0);
    // exchange(false) makes the hang happen once per request. The crash switch is never reset.
    if (simulateAudioHang.exchange(false))
        base::core::Thread::sleep(60.0);
}

void PluginInstance::closeWindow()
{
    destroyGui();
    sendNotification(SmartPtr<PluginHostNotification>(new PluginWindowClosedNotification));
}

void PluginInstance::applyPreset(const String& preset)
{
    // The previous flag values are saved and put back rather than cleared, so a preset load nested
    // in another transfer leaves the outer transfer's flags set.
    const bool wasLoadingPreset = loadingPreset.exchange(true);
    const bool wasTransferring = stateTransferInProgress.exchange(true);
    // This is read once, so the restoring switch is put back on the same history it was set on,
    // whether the load succeeds or throws.
    const bool withHistory = hasUndoHistory();
    if (withHistory)
        undoHistorySetRestoring(true);
    try {
        loadPreset(preset);
        parameterValuesChanged(true);
    } catch (...) {
        if (withHistory)
            undoHistorySetRestoring(false);
        loadingPreset = wasLoadingPreset;
        stateTransferInProgress = wasTransferring;
        throw;
    }
    if (withHistory) {
        undoHistorySetRestoring(false);
        // Only a successful load forgets the current undo state. On failure the flags are restored
        // and the exception goes on to the caller.
        undoHistoryForgetCurrentState();
    }
    loadingPreset = wasLoadingPreset;
    stateTransferInProgress = wasTransferring;
}

void PluginInstance::savePresetWithStateTransfer(const String& preset)
{
    // This saves and restores the flag the same way as applyPreset, with no undo history involved.
    const bool wasTransferring = stateTransferInProgress.exchange(true);
    try {
        savePreset(preset);
    } catch (...) {
        stateTransferInProgress = wasTransferring;
        throw;
    }
    stateTransferInProgress = wasTransferring;
}

void PluginInstance::setRealtime(bool realtime)
{
    // Even with no change the engine gets its "applied" notification, so a request is always
    // answered.
    if (realtime == requestedRealtime && realtime == appliedRealtime) {
        sendNotification(SmartPtr<PluginHostNotification>(new PluginRealtimeAppliedNotification));
        return;
    }
    requestedRealtime = realtime;
    // The pending flag is what takeRealtimeChangePending later hands to the restart reply.
    realtimeChangePending = true;
    const ActivationState state = activationState;
    // An active or processing plug-in gets the new mode through a restart. In any other state,
    // ShutDown included, it is applied at once.
    if (state == Active || state == Processing)
        requestRestartProcessing(true);
    else
        appliedRealtime = realtime;
}

bool PluginInstance::takeRealtimeChangePending()
{
    const bool pending = realtimeChangePending;
    realtimeChangePending = false;
    return pending;
}

void PluginInstance::setChannelAccessFlags(int32_t flags)
{
    // exchange returns the previous value, so repeating the same flags sends nothing. Before
    // notifications start, the value is only stored and startNotifications sends it.
    if (channelAccessFlags.exchange(flags) == flags)
        return;
    if (notificationsStarted) {
        SmartPtr<SetChannelAccessFlagsNotification> n(new SetChannelAccessFlagsNotification);
        n->_value = flags;
        sendNotification(n);
    }
}

void PluginInstance::setCapsLockState(bool isOn)
{
    const int32_t value = isOn ? 1 : 0;
    // sCapsLockState is shared by every instance and starts at -1, so the first call in the
    // process always goes on. Afterwards only the instance that sees an actual change sends the
    // notification.
    if (sCapsLockState.exchange(value) == value)
        return;
    SmartPtr<CapsLockStateChangedNotification> n(new CapsLockStateChangedNotification);
    n->_isOn = isOn;
    sendNotification(n);
}

void PluginInstance::invokeDebugAction(const String& action)
{
    // Actions are matched exactly. An unknown action does nothing.
    if (action.compare("simulate-crash") == 0) {
        base::core::System::simulateCrash(0);
    } else if (action.compare("simulate-audio-crash") == 0) {
        simulateAudioCrash = true;
    } else if (action.compare("simulate-audio-hang") == 0) {
        simulateAudioHang = true;
    } else if (action.compare("simulate-parameter-values-changed") == 0) {
        parameterValuesChanged(true);
    } else if (action.compare("simulate-parameter-list-changed") == 0) {
        parameterListChanged(true);
    } else if (action.compare("reverse-parameters") == 0) {
        // The toggle only takes effect through the parameter list change that follows.
        reverseParameters = !reverseParameters;
        parameterListChanged(true);
    } else if (action.compare("simulate-hang") == 0) {
        base::core::Thread::sleep(60.0);
    } else if (action.compare("show-modal-dialog") == 0) {
        // There is no message box without owner on this platform; the dialog is logged.
        logInfo("This is a simulated modal dialog");
    } else if (action.compare("simulate-delete-first-param") == 0) {
        ++droppedFirstParameterCount;
        parameterListChanged(true);
    } else if (action.compare("simulate-re-add-first-param") == 0) {
        // The count never goes below zero, so re-adding without a prior drop does nothing.
        if (droppedFirstParameterCount > 0) {
            --droppedFirstParameterCount;
            parameterListChanged(true);
        }
    } else if (action.compare("enable-tracing") == 0) {
        setHostTracing(true);
    } else if (action.compare("disable-tracing") == 0) {
        setHostTracing(false);
    } else if (action.compare("simulate-missing-begin-end-edit") == 0) {
        simulateMissingBeginEndEdit = !simulateMissingBeginEndEdit;
    } else if (action.compare("simulate-mixer-control") == 0) {
        const bool on = !simulateMixerControl;
        simulateMixerControl = on;
        // The mixer-control switch toggles, and the channel access flags follow it through
        // setChannelAccessFlags, which sends only when the value changes.
        setChannelAccessFlags(on ? 7 : 0);
    }
}

// ---- Notifications ------------------------------------------------------------------------

void PluginInstance::sendNotification(const SmartPtr<PluginHostNotification>& notification)
{
    // A notification is dropped without a sink, before startNotifications, or when it is null.
    if (proxyHandler == nullptr || !notificationsStarted || !notification)
        return;
    notification->_pluginInstanceId = instanceId;
    // This is skipped while state changes are being processed, so a notification sent from within
    // that processing does not start it again.
    if (!inStateChangeProcessing && notification->processStateChangesFirst())
        processStateChanges();
    queueOnHandler(notification);
}

void PluginInstance::modified()
{
    // Nothing is sent before notifications start or while a state transfer runs, so plug-in
    // reports during preset and state loads are not taken as modifications.
    if (!notificationsStarted || stateTransferInProgress)
        return;
    if (isOnMainThread()) {
        sendNotification(SmartPtr<PluginHostNotification>(new PluginModifiedNotification));
        return;
    }
    // The posted call goes back through modified() on the main thread, so the flags are checked
    // again when it runs.
    runOnMainThread([this] { modified(); });
}

void PluginInstance::sendDefineKeyNames()
{
    SmartPtr<DefineKeyNamesNotification> n(new DefineKeyNamesNotification);
    n->_allChannels = namesKeysOnAllChannels();
    // With names on all channels, kChannelCount channels are asked; otherwise only channel 0.
    const int32_t channels = n->_allChannels ? DefineKeyNamesNotification::kChannelCount : 1;
    for (int32_t channel = 0; channel < channels; ++channel) {
        for (int32_t key = 0; key < DefineKeyNamesNotification::kKeyCount; ++key) {
            String name = getKeyName(channel, key);
            // A null name leaves its slot empty, and _hasNames becomes true once any key is named.
            if (!name.isNull()) {
                n->_keyNames[channel][key] = name;
                n->_hasNames = true;
            }
        }
    }
    sendNotification(n);
}

void PluginInstance::sendDefineRemoteControls()
{
    SmartPtr<DefineRemoteControlsNotification> n(new DefineRemoteControlsNotification);
    getRemoteControls(n->_pages);
    sendNotification(n);
}

void PluginInstance::sendHasGainAdjustmentMetering()
{
    SmartPtr<HasGainAdjustmentMeteringNotification> n(new HasGainAdjustmentMeteringNotification);
    n->_hasMetering = hasGainAdjustmentMetering();
    sendNotification(n);
}

void PluginInstance::sendHasMiniCurveDisplay()
{
    SmartPtr<HasMiniCurveDisplayNotification> n(new HasMiniCurveDisplayNotification);
    n->_hasDisplay = hasMiniCurveDisplay();
    sendNotification(n);
}

void PluginInstance::sendMiniCurveDisplayIsDynamic()
{
    SmartPtr<MiniCurveDisplayIsDynamicNotification> n(new MiniCurveDisplayIsDynamicNotification);
    n->_isDynamic = miniCurveDisplayIsDynamic();
    sendNotification(n);
}

void PluginInstance::sendWantsPluginProjectLocation()
{
    SmartPtr<SetWantsPluginProjectLocationNotification> n(
        new SetWantsPluginProjectLocationNotification);
    n->_wantsLocation = wantsPluginProjectLocation();
    sendNotification(n);
}

void PluginInstance::sendSuggestRemoteControlsPage(int32_t pageId)
{
    SmartPtr<SuggestRemoteControlsPageNotification> n(new SuggestRemoteControlsPageNotification);
    n->_pagesId = pageId;
    sendNotification(n);
}

SmartPtr<PluginInstanceState> PluginInstance::captureState()
{
    // The plug-in may report changes while it is asked for values and texts; they are no
    // user edits. The flag is put back as it was (a snapshot may be taken while a preset
    // loads), not simply cleared.
    const bool wasTransferring = stateTransferInProgress.exchange(true);
    // The destructor restores the flag on every exit, including exceptions from the plug-in calls
    // below.
    struct Restore {
        std::atomic<bool>& flag;
        bool value;
        ~Restore() { flag = value; }
    } restore{stateTransferInProgress, wasTransferring};

    SmartPtr<PluginInstanceState> state(new PluginInstanceState);
    state->parameterStates.reserve(parameters.size());
    for (const SmartPtr<PluginParameterInfo>& parameter : parameters) {
        const uint32_t id = static_cast<uint32_t>(parameter->id);
        const auto known = lastKnownValues.find(id);
        // A value the engine last reported through setLastKnownValue is preferred over asking the
        // plug-in.
        const double value =
            known != lastKnownValues.end() ? known->second : getCheckedNormalizedValue(id);
        state->parameterStates.push_back(SmartPtr<PluginParameterState>(
            new PluginParameterState(value, getCurrentParameterValueText(*parameter), parameter)));
    }
    // Ids are turned into list indexes. Ids that no longer have a parameter are dropped, and the
    // set is emptied in every case.
    for (uint32_t id : undoUpdatedParameterIds) {
        if (PluginParameterInfo* parameter = findParameterById(id))
            state->undoRedoParameterIndexes.push_back(parameter->listIndex);
    }
    undoUpdatedParameterIds.clear();
    state->notAutomatableParameterValues = getNotAutomatableParameterValues();
    // The count is the plug-in's answer: a negative one lists nothing, and an absurd one must
    // not make the host build millions of names.
    int32_t programCount = getProgramCount();
    if (programCount > kMaxListedPrograms) {
        StringBuilder message;
        message << "Plug-in reported " << programCount << " programs; only the first "
                << kMaxListedPrograms << " are listed";
        logError(message.toString());
        programCount = kMaxListedPrograms;
    }
    // A negative count lists no programs, because the loop runs zero times.
    for (int32_t i = 0; i < programCount; ++i)
        state->programs.push_back(SmartPtr<Program>(new Program(getProgramName(i))));
    state->supportsMpe = supportsMpe();
    state->supportsNoteExpressions = supportsNoteExpressions();
    state->isMpeEnabled = isMpeEnabled();
    // The state counts as from the undo history only while the history is restoring.
    state->isFromUndoHistory = hasUndoHistory() && undoHistoryIsRestoring();
    return state;
}

// ---- Misbehaviour -------------------------------------------------------------------------

void PluginInstance::reportMisbehaviour(MisbehaviourOnceFlag& onceFlag, const String& message,
                                        bool force)
{
    // With force the message is logged every time; otherwise only until the flag counts as
    // reported.
    if (force || !onceFlag.isReported()) {
        StringBuilder line;
        line << "Plug-in misbehaving: " << message;
        logError(line.toString());
    }
    // When markReported answers false, the engine is not told again.
    if (!onceFlag.markReported())
        return;
    const bool onMain = isOnMainThread();
    if (notificationsStarted) {
        if (onMain) {
            SmartPtr<PluginMisbehavingNotification> n(new PluginMisbehavingNotification);
            n->_reason = message;
            sendNotification(n);
        } else {
            std::lock_guard<base::core::Mutex> guard(misbehaviourMutex);
            queuedMisbehaviours.push_back(message);
        }
    } else if (onMain) {
        heldMisbehaviours.push_back(message);
    }
}

void PluginInstance::sendQueuedMisbehaviours()
{
    std::vector<String> queued;
    {
        std::lock_guard<base::core::Mutex> guard(misbehaviourMutex);
        // The list is swapped out under the lock, and the notifications are sent after it is
        // released.
        queued.swap(queuedMisbehaviours);
    }
    for (const String& reason : queued) {
        SmartPtr<PluginMisbehavingNotification> n(new PluginMisbehavingNotification);
        n->_reason = reason;
        sendNotification(n);
    }
}

// ---- Logging ------------------------------------------------------------------------------

void PluginInstance::logError(const String& message) const
{
    log(LogSeverity::Error, message);
}

void PluginInstance::log(LogSeverity severity, const String& message) const
{
    // Blank messages are not logged at all.
    if (message.isBlank())
        return;
    base::core::log(logCategory, severity, message);
}

void PluginInstance::logInfo(const String& message) const
{
    log(LogSeverity::Info, message);
}

String PluginInstance::decodePluginText(const void* bytes, int32_t length)
{
    // Null bytes or a length of zero or less give a default String without trying any decoding.
    if (bytes == nullptr || length <= 0)
        return String();
    // UTF-8 is tried first and Latin-1 second. Each decoding failure is swallowed, and if both
    // fail a default String is returned.
    try {
        return String(bytes, length, base::core::TextEncoding::UTF8);
    } catch (const base::core::IOException&) {
    }
    try {
        return String(bytes, length, base::core::TextEncoding::LATIN1);
    } catch (const base::core::IOException&) {
    }
    return String();
}

// ---- Undo seam ----------------------------------------------------------------------------

void PluginInstance::noteUndoStateChange()
{
    // A plug-in that keeps its own undo (undoIntegration) or an instance without a history notes
    // nothing.
    if (!hasUndoHistory() || undoIntegration)
        return;
    // Example: with quiet time until 1000 ms, a call at 900 is skipped. A call at 1001 clears the
    // quiet time and is noted, and later calls skip the clock read.
    if (undoQuietUntil != 0 && undoQuietUntil >= base::core::System::getTimeMillis())
        return;
    undoQuietUntil = 0;
    undoHistoryNoteStateChange();
}

// ---- Host and sink ------------------------------------------------------------------------

bool PluginInstance::isOnMainThread() const
{
    return host != nullptr && host->isMainThread();
}

void PluginInstance::runOnMainThread(std::function<void()> work, bool evenWhenShutDown)
{
    // An instance outside a host (the tools' instances) has no main loop to run the work.
    if (host == nullptr)
        return;
    // The posted function holds a reference, so the instance outlives the queue entry. A
    // plug-in thread may call in while the last reference is being released on another thread:
    // then nothing is posted, as the instance must not be revived.
    SmartPtr<PluginInstance> self = SmartPtr<PluginInstance>::whileReferenced(this);
    if (!self)
        return;
    // The work is always posted, even from the main thread. The captured reference keeps the
    // instance alive until the function runs, and the shutdown check happens at run time.
    host->asyncExecFunction([self, work = std::move(work), evenWhenShutDown] {
        if (!evenWhenShutDown && self->getActivationState() == ShutDown)
            return;
        work();
    });
}

bool PluginInstance::isTracing() const
{
    return host != nullptr && host->isTracing();
}

void PluginInstance::setHostTracing(bool on)
{
    if (host != nullptr)
        host->setTracing(on);
}

void PluginInstance::trace(const char* message) const
{
    // The line has a default category rather than the instance's category.
    if (isTracing())
        base::core::log(String(), LogSeverity::Trace, String(message));
}

void PluginInstance::queueOnHandler(const SmartPtr<PluginHostNotification>& notification)
{
    // This is called only from sendNotification after its check for a sink.
    proxyHandler->queueResponse(notification);
}

void PluginInstance::removeQueuedParameterUpdatesOnHandler()
{
    proxyHandler->removeQueuedParameterUpdates(instanceId);
}
