/*
 * Runs the undo requests on the host against the instance each one names. Restoring a state sends
 * exactly one reply, either an error or a PluginHostVoidReply. The four setters pass their value
 * to the instance and send no reply.
 */
#include "protocol/UndoRequests.h"

#include "base/core/Exception.h"
#include "base/core/StringBuilder.h"
#include "plugin/PluginInstance.h"
#include "protocol/PluginHostResponse.h"

using base::core::SmartPtr;

// ---- Execution on the host (main thread) ----------------------------------------------------

void RestorePluginUndoStateRequest::executeOnInstance(PluginInstance& instance)
{
    // Without a history there is nothing to restore. The id prints unsigned in the error, so -1
    // reads as 4294967295.
    if (!instance.hasUndoHistory()) {
        base::core::StringBuilder text;
        text << "Could not undo or redo to state ";
        text.appendUInt(static_cast<uint32_t>(_value));
        text << " because the undo history is not present";
        sendErrorReply(text.toString());
        return;
    }
    // Only base::core::Exception becomes an error reply carrying its message. The return keeps the
    // void reply from being sent as well.
    try {
        instance.undoHistoryRestoreState(_value);
    } catch (const base::core::Exception& e) {
        sendErrorReply(e.getMessage());
        return;
    }
    sendReply(SmartPtr<PluginHostReply>(new PluginHostVoidReply));
}

void SetUndoNameRequest::executeOnInstance(PluginInstance& instance)
{
    instance.setUndoName(_value);
}

void SetCanUndoRequest::executeOnInstance(PluginInstance& instance)
{
    instance.setCanUndo(_value);
}

void SetRedoNameRequest::executeOnInstance(PluginInstance& instance)
{
    instance.setRedoName(_value);
}

void SetCanRedoRequest::executeOnInstance(PluginInstance& instance)
{
    instance.setCanRedo(_value);
}
