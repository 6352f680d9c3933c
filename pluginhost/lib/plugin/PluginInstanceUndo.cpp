// PluginInstance: the instance's side of its undo history (main thread): creating it, recovering
// the plug-in's state from it at creation, the engine's undo and redo, undone and redone
// parameter values, the hooks through which edits reach the history, and the undo steps of a
// plug-in that takes part in the host's undo itself.

#include "base/core/Exception.h"
#include "base/core/Log.h"
#include "base/core/StringBuilder.h"
#include "plugin/PluginInstance.h"
#include "plugin/PluginParameterInfo.h"
#include "protocol/ParameterNotifications.h"
#include "protocol/UndoAndDisplayNotifications.h"
#include "undo/PluginUndoHistory.h"

using base::core::SmartPtr;
using base::core::String;
using base::core::StringBuilder;

// A null history here means PluginUndoHistory::open failed in initUndoHistory. Every forwarding
// hook below then does nothing, so edits made without a history are dropped without any error.
bool PluginInstance::hasUndoHistory() const
{
    return undoHistory != nullptr;
}

void PluginInstance::undoHistoryNoteStateChange()
{
    if (undoHistory != nullptr)
        undoHistory->noteStateChange();
}

// The unsigned id is passed on as int32. setParameterValueForUndoOrRedo casts it back to uint32,
// so an id such as 4294967295 travels as -1 and comes back unchanged.
void PluginInstance::undoHistoryRecordParameterChange(uint32_t id, double newValue,
                                                      double oldValue)
{
    if (undoHistory != nullptr)
        undoHistory->recordParameterChange(static_cast<int32_t>(id), newValue, oldValue);
}

// beginLongRunningUndoChange opens the same gesture. Each begin here needs its matching
// undoHistoryEndEditGesture, or the history's change stays open.
void PluginInstance::undoHistoryBeginEditGesture()
{
    if (undoHistory != nullptr)
        undoHistory->beginEditGesture();
}

void PluginInstance::undoHistoryEndEditGesture()
{
    if (undoHistory != nullptr)
        undoHistory->endEditGesture();
}

void PluginInstance::undoHistorySetRestoring(bool restoring)
{
    if (undoHistory != nullptr)
        undoHistory->setRestoring(restoring);
}

// This is false when there is no history. undoableChangeMade relies on it to reject plug-in
// changes while a restore is running.
bool PluginInstance::undoHistoryIsRestoring() const
{
    return undoHistory != nullptr && undoHistory->isRestoring();
}

void PluginInstance::undoHistoryForgetCurrentState()
{
    if (undoHistory != nullptr)
        undoHistory->clearCurrentState();
}

// The bool result of restoreUndoState becomes an exception here. If no error text came back, the
// message shows the id as unsigned, so state -1 reads as 4294967295.
void PluginInstance::undoHistoryRestoreState(int32_t stateId)
{
    String error;
    if (!restoreUndoState(stateId, error)) {
        if (error.isNull()) {
            StringBuilder text;
            text << "Could not restore plug-in undo state " << static_cast<uint32_t>(stateId);
            error = text.toString();
        }
        throw base::core::IOException(error);
    }
}

void PluginInstance::undoHistoryOnIdle()
{
    if (undoHistory != nullptr)
        undoHistory->onIdle();
}

// On failure the history stays null, so later hooks are no-ops and recoverFromUndoHistory returns
// false. The failure is only logged, not thrown.
void PluginInstance::initUndoHistory(const String& nativePath)
{
    undoHistory = PluginUndoHistory::open(*this, nativePath);
    if (undoHistory == nullptr) {
        StringBuilder text;
        text << "Error initializing undo history using file " << nativePath;
        logError(text.toString());
    }
}

// This reports failure by logging and returning false, never by throwing. Its callers therefore go
// on with whatever state the plug-in already has.
bool PluginInstance::recoverFromUndoHistory(int32_t stateId)
{
    const uint32_t idText = static_cast<uint32_t>(stateId);
    if (undoHistory == nullptr) {
        StringBuilder text;
        text << "Could not recover undo state " << idText
             << " because the undo history could not be initialized";
        logError(text.toString());
        return false;
    }
    logInfo("Recovering plug-in state from undo history...");
    String error;
    bool restored = false;
    // A restore is not deferred here, as it is in restoreUndoState. Recovery fails outright while
    // an undoable change is open.
    if (undoHistory->isMakingUndoableChange())
        error = "Cannot recover undo state because plug-in is currently making undoable changes";
    else
        restored = undoHistory->restoreState(stateId, error);
    if (restored) {
        logInfo("Plug-in state restored from undo history");
        return true;
    }
    StringBuilder text;
    text << "Plug-in state could not be recovered from undo history: " << error;
    logError(text.toString());
    return false;
}

bool PluginInstance::restoreUndoState(int32_t stateId, String& error)
{
    // The error text is set only in this branch. Otherwise the history fills it in when
    // restoreState fails.
    if (undoHistory == nullptr) {
        StringBuilder text;
        text << "Could not undo or redo to state " << static_cast<uint32_t>(stateId)
             << " because the undo history is not present";
        error = text.toString();
        return false;
    }
    // While a change is open the history keeps the id and restores when the change ends.
    return undoHistory->restoreState(stateId, error);
}

void PluginInstance::setParameterValueForUndoOrRedo(int32_t parameterId, double value)
{
    const uint32_t id = static_cast<uint32_t>(parameterId);
    {
        StringBuilder text;
        text << "Updating parameter " << id << " to " << value << " due to undo or redo";
        logInfo(text.toString());
    }
    // The cached value is stored before the notification is chosen, so it is current on both
    // paths.
    lastKnownValues[id] = value;
    // While a parameter list or value refresh is flagged, no per-parameter notification is sent.
    // The id is queued instead.
    const bool refreshPending = stateChangeFlags.isSet(StateChangeFlags::ParamList) ||
                                stateChangeFlags.isSet(StateChangeFlags::ParamValues);
    if (notificationsStarted.load() && !refreshPending) {
        // An id with no known parameter also falls through to the queue.
        if (PluginParameterInfo* parameter = findParameterById(id)) {
            sendNotification(SmartPtr<PluginHostNotification>(
                new UpdateParameterValueDueToUndoOrRedoNotification(parameter->listIndex, value)));
            return;
        }
    }
    // Only the id is queued. Its value is already held in lastKnownValues.
    undoUpdatedParameterIds.insert(id);
}

// This throws for two separate cases: the instance has no delta support at all, or the given
// format version is refused. The version is printed as unsigned.
void PluginInstance::checkUndoDeltaSupport(int32_t formatVersion)
{
    if (!undoDeltas)
        throw base::core::IOException("Plug-in does not support undo deltas");
    if (!supportUndoDeltas(formatVersion)) {
        StringBuilder text;
        text << "Plug-in does not support undo delta format version "
             << static_cast<uint32_t>(formatVersion);
        throw base::core::IOException(text.toString());
    }
}

// ---- Undo steps of the plug-in itself --------------------------------------------------------
// The plug-in may call from any thread; off the main thread the misuse is reported (the report
// is safe from any thread) and nothing else is touched.

void PluginInstance::beginLongRunningUndoChange()
{
    if (!isOnMainThread()) {
        // Each kind of misuse has its own reported flag, which is passed to reportMisbehaviour
        // together with the message.
        reportMisbehaviour(undoWrongThreadReported,
                           String("beginning long running undo change must be called on the main thread"));
        return;
    }
    // A second begin is rejected, and the gesture already open stays untouched.
    if (longRunningUndoChangeOpen) {
        reportMisbehaviour(undoBeginCancelMisuseReported,
                           String("clap_host_undo.begin_change() called multiple times"));
        return;
    }
    // The flag is set even without a history. cancelLongRunningUndoChange and undoableChangeMade
    // therefore still see a begin and pair with it.
    longRunningUndoChangeOpen = true;
    if (undoHistory != nullptr)
        undoHistory->beginEditGesture();
}

void PluginInstance::cancelLongRunningUndoChange()
{
    if (!isOnMainThread()) {
        reportMisbehaviour(undoWrongThreadReported,
                           String("canceling long running undo change must be called on the main thread"));
        return;
    }
    if (!longRunningUndoChangeOpen) {
        reportMisbehaviour(
            undoBeginCancelMisuseReported,
            String("clap_host_undo.cancel_change() can only be called if begin_change has been called"));
        return;
    }
    // What was recorded stays in the open change, which ends by the usual timing.
    if (undoHistory != nullptr)
        undoHistory->endEditGesture();
    // The flag clears only after the gesture is closed. A later undoableChangeMade then does not
    // end the gesture a second time.
    longRunningUndoChangeOpen = false;
}

void PluginInstance::undoableChangeMade(const String& name, const void* delta, size_t deltaSize,
                                        bool deltaCanUndo)
{
    if (!isOnMainThread()) {
        reportMisbehaviour(undoWrongThreadReported,
                           String("undoable changes should be made on the main event thread"));
        return;
    }
    // A change reported during a restore is refused before anything is recorded, and any open
    // long-running change stays open.
    if (undoHistoryIsRestoring()) {
        reportMisbehaviour(undoChangeWhileRestoringReported,
                           String("An undable change can't be made while restoring from undo"));
        return;
    }
    // A null or empty delta means the change is recorded as a complete state rather than as a
    // delta.
    bool useDelta = delta != nullptr && deltaSize != 0;
    if (useDelta) {
        // Every check runs, so each kind of misuse is reported.
        if (!undoIntegration) {
            reportMisbehaviour(undoDeltaWithoutIntegrationReported,
                               String("An undo delta cannot be provided if undo integration is not supported"));
            useDelta = false;
        }
        if (!undoDeltas) {
            reportMisbehaviour(undoDeltaWithoutSupportReported,
                               String("An undo delta cannot be provided if plug-in does not support undo deltas"));
            useDelta = false;
        }
        // The version tested is the instance's undoDeltaFormatVersion, not a version sent with
        // this change.
        if (!supportUndoDeltas(undoDeltaFormatVersion)) {
            reportMisbehaviour(undoDeltaVersionReported,
                               String("Undoable delta change provided that is not a supported version"));
            useDelta = false;
        }
    }
    // Without a history the change is dropped, but the long-running flag is still cleared below.
    if (undoHistory != nullptr) {
        if (useDelta) {
            // A size beyond int32 is passed on as the largest int32, which the history refuses
            // (it then keeps the change as a complete state).
            const int32_t size = deltaSize > static_cast<size_t>(INT32_MAX) ? INT32_MAX
                                                                             : static_cast<int32_t>(deltaSize);
            undoHistory->recordDeltaChange(name, delta, size, deltaCanUndo);
        } else {
            undoHistory->recordChange(name);
        }
        // A change made during a begin/cancel span closes the gesture that begin opened. The
        // recorded change and the gesture therefore end together.
        if (longRunningUndoChangeOpen)
            undoHistory->endEditGesture();
    }
    // This is cleared on every path past the checks, so the next begin is accepted.
    longRunningUndoChangeOpen = false;
}

void PluginInstance::requestUndo()
{
    if (!isOnMainThread()) {
        reportMisbehaviour(undoWrongThreadReported, String("requesting undo must be called on the main thread"));
        return;
    }
    // The history is not touched here. The request only goes out as a notification.
    sendNotification(SmartPtr<PluginHostNotification>(new RequestUndoNotification));
}

void PluginInstance::requestRedo()
{
    if (!isOnMainThread()) {
        reportMisbehaviour(undoWrongThreadReported, String("requesting redo must be called on the main thread"));
        return;
    }
    sendNotification(SmartPtr<PluginHostNotification>(new RequestRedoNotification));
}

void PluginInstance::setWantsUndoContextUpdates(bool wants)
{
    // The flag and the notification belong to the main thread: another thread's call is
    // carried over there.
    if (!isOnMainThread()) {
        runOnMainThread([this, wants] { setWantsUndoContextUpdates(wants); });
        return;
    }
    // Setting the same value again sends nothing.
    if (wants == wantsUndoContextUpdates)
        return;
    wantsUndoContextUpdates = wants;
    // Before notifications have started, only the flag is stored.
    if (notificationsStarted.load()) {
        SmartPtr<SetWantsUndoContextUpdatesNotification> n(new SetWantsUndoContextUpdatesNotification);
        n->_value = wants;
        sendNotification(n);
    }
}
