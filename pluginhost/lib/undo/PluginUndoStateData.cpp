/*
 * Serializes one history record as format version, id, parent id and change, reads the fields back
 * in that order, and renders the record into a big-endian byte vector.
 */
#include "undo/PluginUndoStateData.h"

#include "base/core/Exception.h"
#include "base/core/InputStream.h"
#include "base/core/OutputStream.h"
#include "base/core/VectorOutputStream.h"

void PluginUndoStateData::write(base::core::OutputStream& out) const
{
    out.writeInt32(kFormatVersion);
    out.writeInt32(id);
    out.writeInt32(previousId);
    change->write(out);
}

void PluginUndoStateData::read(base::core::InputStream& in)
{
    const int32_t version = in.readInt32();
    // Versions 1 and 2 are read the same way; any other value throws before id or change is
    // touched.
    if (version != 1 && version != 2)
        throw base::core::IOException(
            "Unsupported format version stored for change in plug-in undo history");
    id = in.readInt32();
    previousId = in.readInt32();
    change = PluginUndoStateChange::readChange(in);
}

std::vector<uint8_t> PluginUndoStateData::toBytes() const
{
    std::vector<uint8_t> bytes;
    base::core::VectorOutputStream out(bytes, nullptr, base::core::BigEndian);
    write(out);
    return bytes;
}
