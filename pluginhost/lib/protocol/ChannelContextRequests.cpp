#include "protocol/ChannelContextRequests.h"

#include "base/core/InputStream.h"
#include "base/core/OutputStream.h"
#include "base/core/StringBuilder.h"

void UpdateHardwareChannelMappingRequest::appendFields(base::core::StringBuilder& builder) const
{
    PluginInstanceRequest::appendFields(builder);
    builder.appendIntField("_inputLeft", _inputLeft);
    builder.appendIntField("_inputRight", _inputRight);
}

void UpdateHardwareChannelMappingRequest::readFields(base::core::InputStream& in)
{
    PluginInstanceRequest::readFields(in);
    _inputLeft = in.readInt32();
    _inputRight = in.readInt32();
}

void UpdateHardwareChannelMappingRequest::writeFields(base::core::OutputStream& out) const
{
    PluginInstanceRequest::writeFields(out);
    out.writeInt32(_inputLeft);
    out.writeInt32(_inputRight);
}
