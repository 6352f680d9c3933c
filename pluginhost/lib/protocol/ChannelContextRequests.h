#pragma once

// The requests that keep a plug-in instance informed about its mixer channel: name, id, colour
// (0xRRGGBB), purpose, index, whether it is selected, visible or the cursor channel, and which
// hardware inputs feed it. Eight are SetPluginValueRequest family members (one _value after
// _pluginInstanceId); UpdateHardwareChannelMappingRequest carries two int32. None awaits a reply.
//
// Ownership and threads: as PluginHostRequest.

#include <cstdint>

#include "protocol/PluginInstanceRequest.h"

class SetIsChannelSelectedRequest : public SetPluginBoolValueRequest
{
    PLUGINHOST_REQUEST(SetIsChannelSelectedRequest, SetPluginBoolValueRequest)
public:
    // Main thread, on the instance the request names.
    void executeOnInstance(PluginInstance& instance) override;
};

class SetIsChannelVisibleRequest : public SetPluginBoolValueRequest
{
    PLUGINHOST_REQUEST(SetIsChannelVisibleRequest, SetPluginBoolValueRequest)
public:
    // Main thread, on the instance the request names.
    void executeOnInstance(PluginInstance& instance) override;
};

class SetChannelNameRequest : public SetPluginStringValueRequest
{
    PLUGINHOST_REQUEST(SetChannelNameRequest, SetPluginStringValueRequest)
public:
    // Main thread, on the instance the request names.
    void executeOnInstance(PluginInstance& instance) override;
};

class SetChannelIdRequest : public SetPluginStringValueRequest
{
    PLUGINHOST_REQUEST(SetChannelIdRequest, SetPluginStringValueRequest)
public:
    // Main thread, on the instance the request names.
    void executeOnInstance(PluginInstance& instance) override;
};

class SetIsCursorChannelRequest : public SetPluginBoolValueRequest
{
    PLUGINHOST_REQUEST(SetIsCursorChannelRequest, SetPluginBoolValueRequest)
public:
    // Main thread, on the instance the request names.
    void executeOnInstance(PluginInstance& instance) override;
};

class SetChannelColorRequest : public SetPluginIntValueRequest
{
    PLUGINHOST_REQUEST(SetChannelColorRequest, SetPluginIntValueRequest)
public:
    // Main thread, on the instance the request names.
    void executeOnInstance(PluginInstance& instance) override;
};

class SetChannelPurposeRequest : public SetPluginIntValueRequest
{
    PLUGINHOST_REQUEST(SetChannelPurposeRequest, SetPluginIntValueRequest)
public:
    // Main thread, on the instance the request names.
    void executeOnInstance(PluginInstance& instance) override;
};

class SetChannelIndexRequest : public SetPluginIntValueRequest
{
    PLUGINHOST_REQUEST(SetChannelIndexRequest, SetPluginIntValueRequest)
public:
    // Main thread, on the instance the request names.
    void executeOnInstance(PluginInstance& instance) override;
};

// Wire and text after _pluginInstanceId: int32 _inputLeft, int32 _inputRight.
class UpdateHardwareChannelMappingRequest : public PluginInstanceRequest
{
    PLUGINHOST_REQUEST(UpdateHardwareChannelMappingRequest, PluginInstanceRequest)
public:
    // Main thread, on the instance the request names.
    void executeOnInstance(PluginInstance& instance) override;

    void appendFields(base::core::StringBuilder& builder) const override;
    void readFields(base::core::InputStream& in) override;
    void writeFields(base::core::OutputStream& out) const override;

    int32_t _inputLeft = 0;
    int32_t _inputRight = 0;
};
