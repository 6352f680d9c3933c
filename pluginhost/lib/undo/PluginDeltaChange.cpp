/*
 * Keeps a copy of a plug-in's own undo delta together with its format version and whether it can
 * be undone. Undo and redo call the instance's check for the stored version before the plug-in is
 * asked to apply the bytes. read accepts only sizes from 1 to kMaxDataSize and reads the fields in
 * the order writeBody writes them.
 */
#include "undo/PluginDeltaChange.h"

#include "base/core/Exception.h"
#include "base/core/InputStream.h"
#include "base/core/OutputStream.h"
#include "plugin/PluginInstance.h"

// Copies exactly size bytes starting at bytes into delta, so the caller's buffer may be freed
// afterwards.
PluginDeltaChange::PluginDeltaChange(const void* bytes, int32_t size, int32_t formatVersion,
                                     bool canUndo)
    : delta(static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + size),
      formatVersion(formatVersion), deltaCanUndo(canUndo)
{
}

void PluginDeltaChange::applyDeltasToUndoToPreviousState(PluginInstance& instance)
{
    // The format check runs before the bytes are handed over.
    instance.checkUndoDeltaSupport(formatVersion);
    instance.askPluginToApplyUndoDelta(delta.data(), static_cast<int32_t>(delta.size()),
                                       formatVersion);
}

void PluginDeltaChange::applyDeltasToRedo(PluginInstance& instance)
{
    instance.checkUndoDeltaSupport(formatVersion);
    instance.askPluginToApplyRedoDelta(delta.data(), static_cast<int32_t>(delta.size()),
                                       formatVersion);
}

void PluginDeltaChange::read(base::core::InputStream& in, int32_t)
{
    const int32_t size = in.readInt32();
    // Zero is rejected as well as negative sizes, keeping the range at 1..kMaxDataSize.
    if (size <= 0)
        throw base::core::IOException("Negative state size store in plug-in undo history");
    if (size > kMaxDataSize)
        throw base::core::IOException("Huge state size stored in plug-in undo history");
    readBytes(in, size, delta);
    // Version and flag follow the bytes, as writeBody writes them.
    formatVersion = in.readInt32();
    deltaCanUndo = in.readBool();
}

void PluginDeltaChange::writeBody(base::core::OutputStream& out) const
{
    out.writeInt32(static_cast<int32_t>(delta.size()));
    out.write(delta.data(), delta.size());
    out.writeInt32(formatVersion);
    out.writeBool(deltaCanUndo);
}
