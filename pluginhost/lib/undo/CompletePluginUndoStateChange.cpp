/*
 * Stores, reads and writes a change that holds the plug-in's complete state. Questions about
 * deltas and redo are passed to the nested change, if any, while undoing by delta is refused
 * outright. read and writeBody use the same field order, so a written body reads back field for
 * field.
 */
#include "undo/CompletePluginUndoStateChange.h"

#include "base/core/Debug.h"
#include "base/core/Exception.h"
#include "base/core/InputStream.h"
#include "base/core/OutputStream.h"
#include "base/core/String.h"

bool CompletePluginUndoStateChange::containsPluginDelta() const
{
    // Holds a plug-in delta only through its nested change; with none it holds none.
    return nestedChange != nullptr && nestedChange->containsPluginDelta();
}

void CompletePluginUndoStateChange::applyDeltasToUndoToPreviousState(PluginInstance&)
{
    base::core::abortProcess(
        base::core::String("Illegal state: applyDeltasToUndoToPreviousState should be overridden "
                           "in canApplyDeltasToUndoToPreviousState returns true"),
        "pluginhost/lib/PluginUndo", 72);
}

bool CompletePluginUndoStateChange::canApplyDeltasToRedo() const
{
    return nestedChange != nullptr && nestedChange->canApplyDeltasToRedo();
}

void CompletePluginUndoStateChange::applyDeltasToRedo(PluginInstance& instance)
{
    // Without a nested change there is nothing to replay.
    if (nestedChange != nullptr)
        nestedChange->applyDeltasToRedo(instance);
}

void CompletePluginUndoStateChange::read(base::core::InputStream& in, int32_t depth)
{
    // The size is checked before any byte is read, so a negative size or one above kMaxDataSize
    // throws an IOException without allocating for it.
    const int32_t size = in.readInt32();
    if (size < 0)
        throw base::core::IOException("Negative state size store in plug-in undo history");
    if (size > kMaxDataSize)
        throw base::core::IOException("Huge state size stored in plug-in undo history");
    readBytes(in, size, state);
    const int32_t count = in.readInt32();
    // Cleared so that reading into a used object replaces its entries; a count of zero or less
    // leaves the list empty.
    modulatedValues.clear();
    // One entry per 12 bytes that the stream really holds: no reservation from the count.
    for (int32_t i = 0; i < count; ++i) {
        ModulatedValue entry;
        entry.parameterId = in.readInt32();
        entry.value = in.readDouble();
        modulatedValues.push_back(entry);
    }
    // Reset before the flag is read so that a false flag leaves no nested change from before;
    // depth + 1 marks one more level of nesting.
    nestedChange = nullptr;
    if (in.readBool())
        nestedChange = readChange(in, depth + 1);
}

void CompletePluginUndoStateChange::writeBody(base::core::OutputStream& out) const
{
    out.writeInt32(static_cast<int32_t>(state.size()));
    if (!state.empty())
        out.write(state.data(), state.size());
    out.writeInt32(static_cast<int32_t>(modulatedValues.size()));
    for (const ModulatedValue& entry : modulatedValues) {
        // The stream order is id, then value, although the struct declares value first.
        out.writeInt32(entry.parameterId);
        out.writeDouble(entry.value);
    }
    out.writeBool(nestedChange != nullptr);
    if (nestedChange != nullptr)
        nestedChange->write(out);
}
