#pragma once

// PluginUndoStateChange: what leads from one undo state of a plug-in instance to the next. Four
// kinds derive from it (type ids 0..3: SetParameterValueChange, CompletePluginUndoStateChange,
// CompositePluginUndoStateChange, PluginDeltaChange). Each kind writes and reads its own body of
// the history file and knows how to apply itself to an instance backwards (undo) and forwards
// (redo); a complete state is never applied by itself, the history restores it whole.
//
// File form of a change: int32 type id, then the body of that kind, big-endian. Bodies are read
// from files that may be damaged or hostile: sizes and counts are checked against the file's own
// limits, large byte fields are read in chunks (never one allocation sized from the file) and
// changes nested inside changes are limited in depth.
//
// Ownership: counted (SmartPtr); a change owns its nested changes. Threads: read and written on
// the undo writer thread, applied on the host's main thread; a change is never shared between
// threads at the same time.

#include <cstdint>
#include <vector>

#include "base/core/Object.h"
#include "base/core/SmartPtr.h"

namespace base::core {
class InputStream;
class OutputStream;
}  // namespace base::core

class PluginInstance;

class PluginUndoStateChange : public base::core::Object
{
public:
    // The largest plug-in state or delta a record may carry (0x20000000 bytes). Larger ones are
    // refused when recording, so that every record written can be read back.
    static constexpr int32_t kMaxDataSize = 0x20000000;
    // How deep changes may nest inside changes (a complete state holding a composite holding
    // deltas is depth 3); deeper nesting in a file is refused as damaged.
    static constexpr int32_t kMaxNestingDepth = 8;

    virtual bool isCompleteState() const = 0;
    virtual bool containsPluginDelta() const = 0;
    virtual int32_t getTypeId() const = 0;
    virtual bool canApplyDeltasToUndoToPreviousState() const = 0;
    // Main thread: turns the instance's state into the parent state. Throws IOException.
    virtual void applyDeltasToUndoToPreviousState(PluginInstance& instance) = 0;
    virtual bool canApplyDeltasToRedo() const = 0;
    // Main thread: turns the parent state into this state. Throws IOException.
    virtual void applyDeltasToRedo(PluginInstance& instance) = 0;
    // Writes the change encoding, type id first.
    virtual void write(base::core::OutputStream& out) const;
    // Reads the body (the type id was read by readChange); depth is this change's nesting
    // depth (1 for the change of a record). Throws IOException on malformed input.
    virtual void read(base::core::InputStream& in, int32_t depth) = 0;

    // Reads a type id and the body of that kind; IOException "Invalid change type id" for an
    // unknown id, and for nesting deeper than kMaxNestingDepth.
    static base::core::SmartPtr<PluginUndoStateChange> readChange(base::core::InputStream& in,
                                                                  int32_t depth = 1);

protected:
    // Writes the body of the kind (after the type id).
    virtual void writeBody(base::core::OutputStream& out) const = 0;
    // Reads size bytes into bytes in chunks, so that a size field beyond the end of a damaged
    // file costs no more memory than the file holds. EOSException when the stream ends first.
    static void readBytes(base::core::InputStream& in, int32_t size, std::vector<uint8_t>& bytes);
};
