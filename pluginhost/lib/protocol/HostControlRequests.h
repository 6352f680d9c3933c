#pragma once

// The requests that steer the host process as a whole or one instance's way of running: the
// realtime mode of the host's plug-in thread pool (SetRealtimeRequest, answered by
// SetRealtimeReply) and of one instance (SetPluginRealtimeRequest), shutdown, the two liveness
// probes (PingRequest waits its turn; CheckIsRespondingRequest is urgent), developer actions on an
// instance, and computer-keyboard note input.
//
// Ownership and threads: as PluginHostRequest and PluginHostResponse.

#include "base/core/String.h"
#include "protocol/PluginHostResponse.h"
#include "protocol/PluginInstanceRequest.h"

// Wire: bool _isRealtime (no instance id). Text: isRealtime.
class SetRealtimeRequest : public PluginHostRequest
{
    PLUGINHOST_REQUEST(SetRealtimeRequest, PluginHostRequest)
public:
    void appendFields(base::core::StringBuilder& builder) const override;
    void readFields(base::core::InputStream& in) override;
    void writeFields(base::core::OutputStream& out) const override;
    // A SetRealtimeReply; reads nothing.
    base::core::SmartPtr<PluginHostReply> createReply(base::core::InputStream& in) const override;
    // PluginHost::setRealtime, then a SetRealtimeReply.
    void execute(PluginHost& host) override;

    bool _isRealtime = false;
};

class SetRealtimeReply : public PluginHostReply
{
public:
    const char* getTypeName() const override { return "SetRealtimeReply"; }
};

class SetPluginRealtimeRequest : public SetPluginBoolValueRequest
{
    PLUGINHOST_REQUEST(SetPluginRealtimeRequest, SetPluginBoolValueRequest)
public:
    // Main thread, on the instance the request names.
    void executeOnInstance(PluginInstance& instance) override;
};

class ShutdownRequest : public PluginHostRequest
{
    PLUGINHOST_REQUEST(ShutdownRequest, PluginHostRequest)
public:
    // The orderly end of the connection: PluginHostProxyHandler::shutdown of the handler.
    void execute(PluginHost& host) override;
};

class PingRequest : public PluginHostRequest
{
    PLUGINHOST_REQUEST(PingRequest, PluginHostRequest)
public:
    // A PluginHostVoidReply, in its turn behind earlier actions.
    void execute(PluginHost& host) override;
};

class CheckIsRespondingRequest : public PluginHostRequest
{
    PLUGINHOST_REQUEST(CheckIsRespondingRequest, PluginHostRequest)
public:
    // Answers whether the main thread's loop still turns, even inside a long action.
    bool isUrgent() const override { return true; }
    // A PluginHostVoidReply, at once even inside another action.
    void execute(PluginHost& host) override;
};

// Wire and text after _pluginInstanceId: String _debugActionName.
class InvokeDebugActionPluginRequest : public PluginInstanceRequest
{
    PLUGINHOST_REQUEST(InvokeDebugActionPluginRequest, PluginInstanceRequest)
public:
    // Main thread, on the instance the request names.
    void executeOnInstance(PluginInstance& instance) override;
    void appendFields(base::core::StringBuilder& builder) const override;
    void readFields(base::core::InputStream& in) override;
    void writeFields(base::core::OutputStream& out) const override;

    base::core::String _debugActionName;
};

// Wire: bool _isEnabled (no instance id). The text form prints no field.
class SetIsComputerKeyboardNoteInputEnabledRequest : public PluginHostRequest
{
    PLUGINHOST_REQUEST(SetIsComputerKeyboardNoteInputEnabledRequest, PluginHostRequest)
public:
    void readFields(base::core::InputStream& in) override;
    void writeFields(base::core::OutputStream& out) const override;
    // Sets the host's computer-keyboard note input flag.
    void execute(PluginHost& host) override;

    bool _isEnabled = false;
};
