#pragma once

// PluginDeltaChange: a change the plug-in described itself with an opaque delta (CLAP undo).
// Undo and redo check that the instance still takes deltas of the stored format version and
// hand the bytes to the plug-in.
// Body: int32 delta size (1..kMaxDataSize), the delta bytes, int32 delta format version,
// bool delta-can-undo.
// Threads: see PluginUndoStateChange.

#include <vector>

#include "undo/PluginUndoStateChange.h"

class PluginDeltaChange : public PluginUndoStateChange
{
public:
    static constexpr int32_t kTypeId = 3;

    PluginDeltaChange() = default;
    PluginDeltaChange(const void* bytes, int32_t size, int32_t formatVersion, bool canUndo);

    bool isCompleteState() const override { return false; }
    bool containsPluginDelta() const override { return true; }
    int32_t getTypeId() const override { return kTypeId; }
    bool canApplyDeltasToUndoToPreviousState() const override { return deltaCanUndo; }
    void applyDeltasToUndoToPreviousState(PluginInstance& instance) override;
    bool canApplyDeltasToRedo() const override { return true; }
    void applyDeltasToRedo(PluginInstance& instance) override;
    void read(base::core::InputStream& in, int32_t depth) override;

    std::vector<uint8_t> delta;
    int32_t formatVersion = 0;
    bool deltaCanUndo = false;

protected:
    void writeBody(base::core::OutputStream& out) const override;
};
