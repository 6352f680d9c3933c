#pragma once

// CompositePluginUndoStateChange: several changes made as one (parameter changes of several
// parameters, plug-in deltas), in recording order. Undo applies them last first, redo first
// first.
// Body: int32 count (<= 0: none), that many changes in change encoding.
// Threads: see PluginUndoStateChange.

#include <vector>

#include "undo/PluginUndoStateChange.h"

class CompositePluginUndoStateChange : public PluginUndoStateChange
{
public:
    static constexpr int32_t kTypeId = 2;

    CompositePluginUndoStateChange() = default;
    explicit CompositePluginUndoStateChange(
        std::vector<base::core::SmartPtr<PluginUndoStateChange>> changes)
        : changes(std::move(changes))
    {
    }

    bool isCompleteState() const override { return false; }
    bool containsPluginDelta() const override;
    int32_t getTypeId() const override { return kTypeId; }
    bool canApplyDeltasToUndoToPreviousState() const override;
    void applyDeltasToUndoToPreviousState(PluginInstance& instance) override;
    bool canApplyDeltasToRedo() const override { return true; }
    void applyDeltasToRedo(PluginInstance& instance) override;
    void read(base::core::InputStream& in, int32_t depth) override;

    std::vector<base::core::SmartPtr<PluginUndoStateChange>> changes;

protected:
    void writeBody(base::core::OutputStream& out) const override;
};
