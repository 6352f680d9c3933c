/*
 * Builds a parameter record either from its owner, plug-in index and id, or by reading the stream
 * form, and writes that form back out; the reader and write must keep the same field order, since
 * nothing on the wire tags a field.
 */
#include "plugin/PluginParameterInfo.h"

#include <algorithm>
#include <cstdint>

#include "base/core/InputStream.h"
#include "base/core/OutputStream.h"
#include "protocol/WireCounts.h"

PluginParameterInfo::PluginParameterInfo(PluginInstance* owner, int32_t pluginIndex, int32_t id)
    : owner(owner), pluginIndex(pluginIndex), id(id)
{
}

// The order here must match write field for field; owner stays null and listIndex, editing and
// hidden keep their defaults, since none of them are on the wire.
PluginParameterInfo::PluginParameterInfo(base::core::InputStream& in)
{
    id = in.readInt32();
    pluginIndex = in.readInt32();
    name = in.readString();
    shortName = in.readString();
    category = in.readString();
    units = in.readString();
    setReadOnly(in.readBool());
    setAutomatable(in.readBool());
    setModulatable(in.readBool());
    setPolyphonicModulatable(in.readBool());
    setToggle(in.readBool());
    setStepped(in.readBool());
    minValue = in.readInt32();
    maxValue = in.readInt32();
    defaultValue = in.readDouble();
    originValue = in.readDouble();
    // This is the int16 count that write emits; readCount16 refuses a negative one.
    int32_t count = protocol_wire::readCount16(in, "value name");
    for (int32_t i = 0; i < count; ++i)
        valueNames.push_back(in.readString());
}

void PluginParameterInfo::write(base::core::OutputStream& out) const
{
    out.writeInt32(id);
    out.writeInt32(pluginIndex);
    out.writeString(name);
    out.writeString(shortName);
    out.writeString(category);
    out.writeString(units);
    // The six wire bools go in this order; editing and hidden stay on the host side.
    out.writeBool(isReadOnly());
    out.writeBool(isAutomatable());
    out.writeBool(isModulatable());
    out.writeBool(isPolyphonicModulatable());
    out.writeBool(isToggle());
    out.writeBool(isStepped());
    out.writeInt32(minValue);
    out.writeInt32(maxValue);
    out.writeDouble(defaultValue);
    out.writeDouble(originValue);
    // The count is an int16 on the wire (the formats give at most a few dozen names). Beyond
    // 32767 only the first 32767 go out, so the count always matches the names that follow.
    size_t count = std::min<size_t>(valueNames.size(), INT16_MAX);
    out.writeInt16(static_cast<int16_t>(count));
    for (size_t i = 0; i < count; ++i)
        out.writeString(valueNames[i]);
}
