#pragma once

// PluginUndoStateData: one record of an undo history file, one undo state: its id, its parent's
// id (0 for a root, which must carry a complete state) and the change leading there.
// File form: int32 format version (2 written; 1 and 2 read alike), int32 id, int32 previous id,
// the change in change encoding; big-endian, records back to back without a file header.
// Ownership: counted. Threads: built on the main thread, written and read on the undo writer
// thread.

#include <cstdint>
#include <vector>

#include "base/core/Object.h"
#include "base/core/SmartPtr.h"
#include "undo/PluginUndoStateChange.h"

class PluginUndoStateData : public base::core::Object
{
public:
    static constexpr int32_t kFormatVersion = 2;

    PluginUndoStateData() = default;
    PluginUndoStateData(int32_t id, int32_t previousId,
                        const base::core::SmartPtr<PluginUndoStateChange>& change)
        : id(id), previousId(previousId), change(change)
    {
    }

    virtual void write(base::core::OutputStream& out) const;
    // Throws IOException on a malformed record (EOSException when the stream ends inside it).
    void read(base::core::InputStream& in);
    // The record's bytes in the file's form.
    std::vector<uint8_t> toBytes() const;

    int32_t id = 0;
    int32_t previousId = 0;
    base::core::SmartPtr<PluginUndoStateChange> change;
};
