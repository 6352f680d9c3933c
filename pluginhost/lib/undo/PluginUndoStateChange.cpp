/*
 * Writes a change as its type id followed by that kind's body. Reads one back by switching on the
 * id to a new object of that kind, which then reads its own body. readBytes fills a byte vector
 * one chunk at a time.
 */
#include "undo/PluginUndoStateChange.h"

#include <algorithm>

#include "base/core/Exception.h"
#include "base/core/InputStream.h"
#include "base/core/OutputStream.h"
#include "undo/CompletePluginUndoStateChange.h"
#include "undo/CompositePluginUndoStateChange.h"
#include "undo/PluginDeltaChange.h"
#include "undo/SetParameterValueChange.h"

using base::core::SmartPtr;

void PluginUndoStateChange::write(base::core::OutputStream& out) const
{
    // The id goes first so that readChange can choose the kind before reading any body byte.
    out.writeInt32(getTypeId());
    writeBody(out);
}

SmartPtr<PluginUndoStateChange> PluginUndoStateChange::readChange(base::core::InputStream& in,
                                                                  int32_t depth)
{
    // depth is handed on to the kind's read, so nested changes come back through this check; with
    // kMaxNestingDepth 8, depth 9 throws before any byte is read.
    if (depth > kMaxNestingDepth)
        throw base::core::IOException("Plug-in undo change nested too deeply");
    const int32_t typeId = in.readInt32();
    SmartPtr<PluginUndoStateChange> change;
    switch (typeId) {
    case SetParameterValueChange::kTypeId:
        change = SmartPtr<PluginUndoStateChange>(new SetParameterValueChange);
        break;
    case CompletePluginUndoStateChange::kTypeId:
        change = SmartPtr<PluginUndoStateChange>(new CompletePluginUndoStateChange);
        break;
    case CompositePluginUndoStateChange::kTypeId:
        change = SmartPtr<PluginUndoStateChange>(new CompositePluginUndoStateChange);
        break;
    case PluginDeltaChange::kTypeId:
        change = SmartPtr<PluginUndoStateChange>(new PluginDeltaChange);
        break;
    default:
        throw base::core::IOException("Invalid change type id");
    }
    change->read(in, depth);
    return change;
}

void PluginUndoStateChange::readBytes(base::core::InputStream& in, int32_t size,
                                      std::vector<uint8_t>& bytes)
{
    constexpr size_t kChunk = 1u << 20;
    bytes.clear();
    size_t done = 0;
    const size_t total = static_cast<size_t>(size);
    // The vector grows only as bytes arrive. A size field of 0x20000000 in a 100-byte file fails
    // inside the first 1 MiB chunk instead of reserving 512 MiB up front.
    while (done < total) {
        const size_t step = std::min(kChunk, total - done);
        bytes.resize(done + step);
        in.readFully(bytes.data() + done, step);
        done += step;
    }
}
