/*
 * Applies a recorded parameter edit by handing the instance the stored undo or redo value. It
 * stores the edit as the parameter id followed by two doubles.
 */
#include "undo/SetParameterValueChange.h"

#include "base/core/InputStream.h"
#include "base/core/OutputStream.h"
#include "plugin/PluginInstance.h"

void SetParameterValueChange::applyDeltasToUndoToPreviousState(PluginInstance& instance)
{
    instance.setParameterValueForUndoOrRedo(parameterId, undoValue);
}

void SetParameterValueChange::applyDeltasToRedo(PluginInstance& instance)
{
    instance.setParameterValueForUndoOrRedo(parameterId, redoValue);
}

void SetParameterValueChange::read(base::core::InputStream& in, int32_t)
{
    // Fields are read in the order writeBody writes them; depth goes unused because this kind
    // holds no nested changes.
    parameterId = in.readInt32();
    undoValue = in.readDouble();
    redoValue = in.readDouble();
}

void SetParameterValueChange::writeBody(base::core::OutputStream& out) const
{
    out.writeInt32(parameterId);
    out.writeDouble(undoValue);
    out.writeDouble(redoValue);
}
