/*
 * Combines the child changes recorded as one step. The composite holds a delta when any child does
 * and can be undone by deltas only when every child can. Undo runs the children in reverse, redo
 * in order, and the body is the child count followed by each child in change encoding.
 */
#include "undo/CompositePluginUndoStateChange.h"

#include "base/core/InputStream.h"
#include "base/core/OutputStream.h"

bool CompositePluginUndoStateChange::containsPluginDelta() const
{
    for (const auto& change : changes) {
        if (change->containsPluginDelta())
            return true;
    }
    return false;
}

bool CompositePluginUndoStateChange::canApplyDeltasToUndoToPreviousState() const
{
    // An empty composite can be undone by deltas (the loop finds no refusal).
    for (const auto& change : changes) {
        if (!change->canApplyDeltasToUndoToPreviousState())
            return false;
    }
    return true;
}

void CompositePluginUndoStateChange::applyDeltasToUndoToPreviousState(PluginInstance& instance)
{
    // Reverse order undoes the latest change first: recorded A then B, undo runs B then A.
    for (auto it = changes.rbegin(); it != changes.rend(); ++it)
        (*it)->applyDeltasToUndoToPreviousState(instance);
}

void CompositePluginUndoStateChange::applyDeltasToRedo(PluginInstance& instance)
{
    for (const auto& change : changes)
        change->applyDeltasToRedo(instance);
}

void CompositePluginUndoStateChange::read(base::core::InputStream& in, int32_t depth)
{
    const int32_t count = in.readInt32();
    // Cleared first so reading replaces the old children; a count of zero or less reads none.
    changes.clear();
    // Each child needs bytes of its own, so a count beyond the file ends in EOS, not in a
    // reservation sized from the count.
    for (int32_t i = 0; i < count; ++i)
        changes.push_back(readChange(in, depth + 1));
}

void CompositePluginUndoStateChange::writeBody(base::core::OutputStream& out) const
{
    out.writeInt32(static_cast<int32_t>(changes.size()));
    for (const auto& change : changes)
        change->write(out);
}
