/*
 * Serialises the two input indices of UpdateHardwareChannelMappingRequest after the fields of
 * PluginInstanceRequest, and runs every channel-context request on the instance it names.
 */
#include "protocol/ChannelContextRequests.h"

#include "base/core/InputStream.h"
#include "base/core/OutputStream.h"
#include "base/core/StringBuilder.h"
#include "plugin/PluginInstance.h"

void UpdateHardwareChannelMappingRequest::appendFields(base::core::StringBuilder& builder) const
{
    // Base fields come first in text, read and write alike, so _pluginInstanceId always leads and
    // the two indices follow in the same order.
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

// ---- Execution on the host (main thread) ----------------------------------------------------
// Each value reaches the instance (and through its format the plug-in) only when it differs
// from the one the instance holds; the empty text is the null String, so "" equals null.

void SetIsChannelSelectedRequest::executeOnInstance(PluginInstance& instance)
{
    // Only a differing value calls the setter, so a client that sends the same selection state
    // twice causes no second call on the instance.
    if (instance.isChannelSelected() != _value)
        instance.setIsChannelSelected(_value);
}

void SetIsChannelVisibleRequest::executeOnInstance(PluginInstance& instance)
{
    if (instance.isChannelVisible() != _value)
        instance.setIsChannelVisible(_value);
}

void SetChannelNameRequest::executeOnInstance(PluginInstance& instance)
{
    if (instance.getChannelName() != _value)
        instance.setChannelName(_value);
}

void SetChannelIdRequest::executeOnInstance(PluginInstance& instance)
{
    if (instance.getChannelId() != _value)
        instance.setChannelId(_value);
}

void SetIsCursorChannelRequest::executeOnInstance(PluginInstance& instance)
{
    if (instance.isCursorChannel() != _value)
        instance.setIsCursorChannel(_value);
}

void SetChannelColorRequest::executeOnInstance(PluginInstance& instance)
{
    // The int is compared as a whole: a change in any of its bits counts as a change.
    if (instance.getChannelColor() != _value)
        instance.setChannelColor(_value);
}

void SetChannelPurposeRequest::executeOnInstance(PluginInstance& instance)
{
    if (instance.getChannelPurpose() != _value)
        instance.setChannelPurpose(_value);
}

void SetChannelIndexRequest::executeOnInstance(PluginInstance& instance)
{
    if (instance.getChannelIndex() != _value)
        instance.setChannelIndex(_value);
}

void UpdateHardwareChannelMappingRequest::executeOnInstance(PluginInstance& instance)
{
    // Passed on every time, with no check against what the instance holds, unlike the eight
    // setters above; a repeated mapping reaches the instance again.
    instance.updateHardwareChannelMapping(_inputLeft, _inputRight);
}
