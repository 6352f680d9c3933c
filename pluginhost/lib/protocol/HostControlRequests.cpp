/*
 * Encodes, decodes and runs the requests that steer the whole host or one instance's running mode.
 * Each request's readFields and writeFields handle the same fields in the same order. execute or
 * executeOnInstance applies the value to the PluginHost or to the named instance, and only the
 * realtime switch and the two liveness probes send a reply.
 */
#include "protocol/HostControlRequests.h"

#include "base/core/InputStream.h"
#include "base/core/OutputStream.h"
#include "base/core/Log.h"
#include "base/core/StringBuilder.h"
#include "host/PluginHost.h"
#include "host/PluginHostProxyHandler.h"
#include "plugin/PluginInstance.h"

using base::core::SmartPtr;

void SetRealtimeRequest::appendFields(base::core::StringBuilder& builder) const
{
    builder.appendBoolField("_isRealtime", _isRealtime);
}

void SetRealtimeRequest::readFields(base::core::InputStream& in)
{
    _isRealtime = in.readBool();
}

void SetRealtimeRequest::writeFields(base::core::OutputStream& out) const
{
    // Must mirror readFields field for field; any new field goes at the same place in both.
    out.writeBool(_isRealtime);
}

SmartPtr<PluginHostReply> SetRealtimeRequest::createReply(base::core::InputStream&) const
{
    // Reads nothing from the stream, since SetRealtimeReply carries no wire fields.
    return SmartPtr<PluginHostReply>(new SetRealtimeReply());
}

void InvokeDebugActionPluginRequest::appendFields(base::core::StringBuilder& builder) const
{
    PluginInstanceRequest::appendFields(builder);
    builder.appendStringField("_debugActionName", _debugActionName);
}

void InvokeDebugActionPluginRequest::readFields(base::core::InputStream& in)
{
    // The base fields come first here and in writeFields, ahead of the action name; the two orders
    // must stay in step.
    PluginInstanceRequest::readFields(in);
    _debugActionName = in.readString();
}

void InvokeDebugActionPluginRequest::writeFields(base::core::OutputStream& out) const
{
    PluginInstanceRequest::writeFields(out);
    out.writeString(_debugActionName);
}

void SetIsComputerKeyboardNoteInputEnabledRequest::readFields(base::core::InputStream& in)
{
    _isEnabled = in.readBool();
}

void SetIsComputerKeyboardNoteInputEnabledRequest::writeFields(
    base::core::OutputStream& out) const
{
    out.writeBool(_isEnabled);
}

void SetRealtimeRequest::execute(PluginHost& host)
{
    host.setRealtime(_isRealtime);
    // The reply goes out only after setRealtime returns, so the client's wait covers the switch
    // itself.
    sendReply(base::core::SmartPtr<PluginHostReply>(new SetRealtimeReply()));
}

void ShutdownRequest::execute(PluginHost&)
{
    // Without a handler nothing happens, and in either case no reply is sent.
    if (_handler)
        _handler->shutdown();
}

void PingRequest::execute(PluginHost&)
{
    sendReply(base::core::SmartPtr<PluginHostReply>(new PluginHostVoidReply()));
}

void CheckIsRespondingRequest::execute(PluginHost&)
{
    sendReply(base::core::SmartPtr<PluginHostReply>(new PluginHostVoidReply()));
}

void SetIsComputerKeyboardNoteInputEnabledRequest::execute(PluginHost& host)
{
    // No reply is sent, so the client does not wait for the flag to take effect.
    host.setComputerKeyboardNoteInputEnabled(_isEnabled);
}

void InvokeDebugActionPluginRequest::executeOnInstance(PluginInstance& instance)
{
    instance.invokeDebugAction(_debugActionName);
}

void SetPluginRealtimeRequest::executeOnInstance(PluginInstance& instance)
{
    instance.setRealtime(_value);
}
