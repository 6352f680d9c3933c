/*
 * Reads and writes the wire fields of the context-menu, project-location and mini-curve requests,
 * and runs the last three on the plug-in instance they name. Each field method first lets
 * PluginInstanceRequest handle the instance id, then handles its own fields in the same order on
 * both sides. Execution only hands the stored values to PluginInstance.
 */
#include "protocol/PluginFeatureRequests.h"

#include <algorithm>
#include <cstdint>

#include "base/core/InputStream.h"
#include "base/core/OutputStream.h"
#include "plugin/PluginInstance.h"
#include "protocol/WireCounts.h"

namespace {

// Reads a whole int16 and keeps only its low byte, so 0x01FF and -1 both become 255; the high byte
// is dropped without a check.
uint8_t readByteAsInt16(base::core::InputStream& in)
{
    return static_cast<uint8_t>(in.readInt16() & 0xFF);
}

}  // namespace

void CreatedContextMenuRequest::readFields(base::core::InputStream& in)
{
    PluginInstanceRequest::readFields(in);
    _contextMenuInfo = ContextMenuInfo::read(in);
}

void CreatedContextMenuRequest::writeFields(base::core::OutputStream& out) const
{
    PluginInstanceRequest::writeFields(out);
    // A request without a menu writes a bare int32 0, the same as an empty menu's count, so the
    // reader still finds a count where it expects one.
    if (_contextMenuInfo)
        _contextMenuInfo->write(out);
    else
        out.writeInt32(0);
}

void SetPluginProjectLocationRequest::readFields(base::core::InputStream& in)
{
    PluginInstanceRequest::readFields(in);
    int32_t count = protocol_wire::readCount16(in, "project location element");
    // Elements go into a local vector first, so a read that throws partway leaves the previous
    // _elements untouched.
    std::vector<ProjectLocationElement> elements;
    for (int32_t i = 0; i < count; ++i) {
        ProjectLocationElement element;
        element.id = in.readString();
        element.name = in.readString();
        element.index = in.readInt32();
        element.kind = readByteAsInt16(in);
        element.hasColor = in.readBool();
        // All four colour components are read even when hasColor is false, to stay aligned with
        // the writer, which always sends them.
        element.alpha = readByteAsInt16(in);
        element.red = readByteAsInt16(in);
        element.green = readByteAsInt16(in);
        element.blue = readByteAsInt16(in);
        elements.push_back(element);
    }
    _elements = std::move(elements);
}

void SetPluginProjectLocationRequest::writeFields(base::core::OutputStream& out) const
{
    PluginInstanceRequest::writeFields(out);
    // The count is an int16 on the wire; deeper paths are cut so the count matches what follows.
    size_t count = std::min<size_t>(_elements.size(), INT16_MAX);
    // The cast cannot overflow because count is capped at INT16_MAX above; for example 40000
    // elements write 32767.
    out.writeInt16(static_cast<int16_t>(count));
    for (size_t i = 0; i < count; ++i) {
        const ProjectLocationElement& element = _elements[i];
        out.writeString(element.id);
        out.writeString(element.name);
        out.writeInt32(element.index);
        out.writeInt16(element.kind);
        out.writeBool(element.hasColor);
        out.writeInt16(element.alpha);
        out.writeInt16(element.red);
        out.writeInt16(element.green);
        out.writeInt16(element.blue);
    }
}

// ---- Execution on the host (main thread) ----------------------------------------------------

void SetPluginProjectLocationRequest::executeOnInstance(PluginInstance& instance)
{
    instance.setPluginProjectLocation(_elements);
}

void MiniCurveDisplayFetchDataRequest::executeOnInstance(PluginInstance& instance)
{
    instance.fetchMiniCurveDisplayData();
}

void MiniCurveDisplayIsObservedRequest::executeOnInstance(PluginInstance& instance)
{
    instance.setMiniCurveDisplayIsObserved(_value);
}
