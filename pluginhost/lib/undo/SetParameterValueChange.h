#pragma once

// SetParameterValueChange: one parameter of the plug-in went from an undo value to a redo value
// (normalized, as the instance keeps them). Undo and redo hand the value to the instance, which
// tells the engine; the engine then sets the parameter like any other.
// Body: int32 parameter id, f64 undo value, f64 redo value.
// Threads: see PluginUndoStateChange.

#include "undo/PluginUndoStateChange.h"

class SetParameterValueChange : public PluginUndoStateChange
{
public:
    static constexpr int32_t kTypeId = 0;

    SetParameterValueChange() = default;
    SetParameterValueChange(int32_t parameterId, double undoValue, double redoValue)
        : parameterId(parameterId), undoValue(undoValue), redoValue(redoValue)
    {
    }

    bool isCompleteState() const override { return false; }
    bool containsPluginDelta() const override { return false; }
    int32_t getTypeId() const override { return kTypeId; }
    bool canApplyDeltasToUndoToPreviousState() const override { return true; }
    void applyDeltasToUndoToPreviousState(PluginInstance& instance) override;
    bool canApplyDeltasToRedo() const override { return true; }
    void applyDeltasToRedo(PluginInstance& instance) override;
    void read(base::core::InputStream& in, int32_t depth) override;

    int32_t parameterId = 0;
    double undoValue = 0;
    double redoValue = 0;

protected:
    void writeBody(base::core::OutputStream& out) const override;
};
