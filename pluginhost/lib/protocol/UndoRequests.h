#pragma once

// The requests that connect the application's undo with each instance's own undo history:
// RestorePluginUndoStateRequest moves an instance to a state of its history (answered with a
// PluginHostVoidReply or an error reply); the other four tell a plug-in that shows undo
// information what the application's undo and redo would do next. All five are
// SetPluginValueRequest family members.
//
// Ownership and threads: as PluginHostRequest.

#include "protocol/PluginInstanceRequest.h"

class RestorePluginUndoStateRequest : public SetPluginIntValueRequest
{
    PLUGINHOST_REQUEST(RestorePluginUndoStateRequest, SetPluginIntValueRequest)
public:
    // Main thread, on the instance the request names.
    void executeOnInstance(PluginInstance& instance) override;
};

class SetUndoNameRequest : public SetPluginStringValueRequest
{
    PLUGINHOST_REQUEST(SetUndoNameRequest, SetPluginStringValueRequest)
public:
    // Main thread, on the instance the request names.
    void executeOnInstance(PluginInstance& instance) override;
};

class SetCanUndoRequest : public SetPluginBoolValueRequest
{
    PLUGINHOST_REQUEST(SetCanUndoRequest, SetPluginBoolValueRequest)
public:
    // Main thread, on the instance the request names.
    void executeOnInstance(PluginInstance& instance) override;
};

class SetRedoNameRequest : public SetPluginStringValueRequest
{
    PLUGINHOST_REQUEST(SetRedoNameRequest, SetPluginStringValueRequest)
public:
    // Main thread, on the instance the request names.
    void executeOnInstance(PluginInstance& instance) override;
};

class SetCanRedoRequest : public SetPluginBoolValueRequest
{
    PLUGINHOST_REQUEST(SetCanRedoRequest, SetPluginBoolValueRequest)
public:
    // Main thread, on the instance the request names.
    void executeOnInstance(PluginInstance& instance) override;
};
