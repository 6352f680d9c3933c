#pragma once

// CompletePluginUndoStateChange: the plug-in's whole state as it wrote it, the unmodulated values
// of the parameters that were under modulation then, and optionally the change that was being
// made when the state was taken (its nested change). The history restores it whole; it is never
// undone by itself.
// Body: int32 state size (0..kMaxDataSize), the state bytes, int32 count of modulated values
// (<= 0: none), that many {int32 parameter id, f64 value}, bool has-nested-change, the nested
// change in change encoding when set.
// Threads: see PluginUndoStateChange.

#include <vector>

#include "undo/PluginUndoStateChange.h"

class CompletePluginUndoStateChange : public PluginUndoStateChange
{
public:
    static constexpr int32_t kTypeId = 1;

    struct ModulatedValue {
        double value;
        int32_t parameterId;
    };

    bool isCompleteState() const override { return true; }
    bool containsPluginDelta() const override;
    int32_t getTypeId() const override { return kTypeId; }
    bool canApplyDeltasToUndoToPreviousState() const override { return false; }
    // Never to be called (canApplyDeltasToUndoToPreviousState is false): ends the process.
    void applyDeltasToUndoToPreviousState(PluginInstance& instance) override;
    bool canApplyDeltasToRedo() const override;
    void applyDeltasToRedo(PluginInstance& instance) override;
    void read(base::core::InputStream& in, int32_t depth) override;

    std::vector<uint8_t> state;
    std::vector<ModulatedValue> modulatedValues;
    base::core::SmartPtr<PluginUndoStateChange> nestedChange;

protected:
    void writeBody(base::core::OutputStream& out) const override;
};
