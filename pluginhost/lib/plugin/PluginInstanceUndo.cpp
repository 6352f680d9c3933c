// PluginInstance: the instance's side of its undo history (main thread): creating it, recovering
// the plug-in's state from it at creation, the engine's undo and redo, undone and redone
// parameter values, and the hooks through which edits reach the history.

#include "base/core/Exception.h"
#include "base/core/Log.h"
#include "base/core/StringBuilder.h"
#include "plugin/PluginInstance.h"
#include "plugin/PluginParameterInfo.h"
#include "protocol/ParameterNotifications.h"
#include "undo/PluginUndoHistory.h"

using base::core::SmartPtr;
using base::core::String;
using base::core::StringBuilder;

bool PluginInstance::hasUndoHistory() const
{
    return undoHistory != nullptr;
}

void PluginInstance::undoHistoryNoteStateChange()
{
    if (undoHistory != nullptr)
        undoHistory->noteStateChange();
}

void PluginInstance::undoHistoryRecordParameterChange(uint32_t id, double newValue,
                                                      double oldValue)
{
    if (undoHistory != nullptr)
        undoHistory->recordParameterChange(static_cast<int32_t>(id), newValue, oldValue);
}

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

bool PluginInstance::undoHistoryIsRestoring() const
{
    return undoHistory != nullptr && undoHistory->isRestoring();
}

void PluginInstance::undoHistoryForgetCurrentState()
{
    if (undoHistory != nullptr)
        undoHistory->clearCurrentState();
}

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

void PluginInstance::initUndoHistory(const String& nativePath)
{
    undoHistory = PluginUndoHistory::open(*this, nativePath);
    if (undoHistory == nullptr) {
        StringBuilder text;
        text << "Error initializing undo history using file " << nativePath;
        logError(text.toString());
    }
}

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
    lastKnownValues[id] = value;
    const bool refreshPending = stateChangeFlags.isSet(StateChangeFlags::ParamList) ||
                                stateChangeFlags.isSet(StateChangeFlags::ParamValues);
    if (notificationsStarted.load() && !refreshPending) {
        if (PluginParameterInfo* parameter = findParameterById(id)) {
            sendNotification(SmartPtr<PluginHostNotification>(
                new UpdateParameterValueDueToUndoOrRedoNotification(parameter->listIndex, value)));
            return;
        }
    }
    undoUpdatedParameterIds.insert(id);
}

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
