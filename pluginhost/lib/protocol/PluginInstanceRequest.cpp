/*
 * Runs instance requests on the host and reads, writes and prints their fields. execute looks the
 * instance up, holds a reference to it for the whole run, and brackets executeOnInstance with two
 * processStateChanges passes. It also records the instance in mInstance, so that afterRun, which
 * sendReply calls during the run, can process the instance's changes ahead of the reply. Every
 * subclass's field methods call the base ones first, so wire and text order both start with
 * _pluginInstanceId and then give the subclass's fields.
 */
#include "protocol/PluginInstanceRequest.h"

#include "base/core/InputStream.h"
#include "base/core/OutputStream.h"
#include "base/core/Log.h"
#include "base/core/StringBuilder.h"
#include "host/PluginHost.h"
#include "plugin/PluginInstance.h"

using base::core::SmartPtr;
using base::core::StringBuilder;

void PluginInstanceRequest::execute(PluginHost& host)
{
    PluginInstance* found = host.getPluginInstance(_pluginInstanceId);
    // An unknown id ends the request here, after its error reply if it awaits one;
    // executeOnInstance never runs.
    if (found == nullptr) {
        reportInstanceNotFound();
        return;
    }
    // The run may drop the registry's reference (the destroy requests do).
    const SmartPtr<PluginInstance> instance(found);
    // Destroy requests skip both state-change passes and leave mInstance null, so afterRun does
    // nothing for them.
    if (isDestroyRequest()) {
        executeOnInstance(*instance);
        return;
    }
    mInstance = instance.get();
    // Declared after the reference, so it is destroyed first: mInstance is cleared, on return or
    // exception, before the reference drops, and never points at a freed instance.
    struct ClearOnExit {
        PluginInstance*& slot;
        ~ClearOnExit() { slot = nullptr; }
    } clearOnExit{mInstance};
    // Changes the plug-in reported before the request reach the client before its effects.
    instance->processStateChanges();
    executeOnInstance(*instance);
    // Second pass for what executeOnInstance changed that no reply's afterRun has already
    // processed, including requests that send no reply.
    instance->processStateChanges();
}

void PluginInstanceRequest::afterRun()
{
    // Just before a reply is queued: what the request changed goes ahead of the reply.
    if (mInstance != nullptr && processesStateChangesAfterRun() &&
        !mInstance->isInStateChangeProcessing())
        mInstance->processStateChanges();
}

void ExistingPluginParameterRequest::executeOnInstance(PluginInstance& instance)
{
    // _paramId is signed on the wire but looked up unsigned: -1 becomes 4294967295.
    PluginParameterInfo* parameter = instance.findParameterById(static_cast<uint32_t>(_paramId));
    if (parameter != nullptr) {
        executeOnParameter(instance, *parameter);
        return;
    }
    // A request that awaits no reply ends silently on an unknown id.
    if (awaitsReply()) {
        StringBuilder text;
        text << "Invalid parameter id ";
        text.appendUInt(static_cast<uint32_t>(_paramId));
        sendErrorReply(text.toString());
    }
}

void PluginInstanceRequest::executeOnInstance(PluginInstance&) {}

void PluginInstanceRequest::reportInstanceNotFound()
{
    base::core::StringBuilder text;
    // For id 3 the text reads "No plugin instance found with id 3".
    text << "No plugin instance found with id " << _pluginInstanceId;
    base::core::String message = text.toString();
    base::core::logError(message);
    // The client waits for the reply of such a request; without one its wait never ends.
    if (awaitsReply())
        sendErrorReply(message);
}

void PluginInstanceRequest::appendFields(base::core::StringBuilder& builder) const
{
    builder.appendIntField("_pluginInstanceId", _pluginInstanceId);
}

void PluginInstanceRequest::readFields(base::core::InputStream& in)
{
    _pluginInstanceId = in.readInt32();
}

void PluginInstanceRequest::writeFields(base::core::OutputStream& out) const
{
    out.writeInt32(_pluginInstanceId);
}

void SetPluginValueRequest::appendFields(base::core::StringBuilder& builder) const
{
    PluginInstanceRequest::appendFields(builder);
    appendValue(builder);
}

void SetPluginStringValueRequest::appendValue(base::core::StringBuilder& builder) const
{
    builder.appendStringField("_value", _value);
}

void SetPluginStringValueRequest::readFields(base::core::InputStream& in)
{
    PluginInstanceRequest::readFields(in);
    _value = in.readString();
}

void SetPluginStringValueRequest::writeFields(base::core::OutputStream& out) const
{
    PluginInstanceRequest::writeFields(out);
    out.writeString(_value);
}

void SetPluginBoolValueRequest::appendValue(base::core::StringBuilder& builder) const
{
    builder.appendBoolField("_value", _value);
}

void SetPluginBoolValueRequest::readFields(base::core::InputStream& in)
{
    PluginInstanceRequest::readFields(in);
    _value = in.readBool();
}

void SetPluginBoolValueRequest::writeFields(base::core::OutputStream& out) const
{
    PluginInstanceRequest::writeFields(out);
    out.writeBool(_value);
}

void SetPluginIntValueRequest::appendValue(base::core::StringBuilder& builder) const
{
    builder.appendIntField("_value", _value);
}

void SetPluginIntValueRequest::readFields(base::core::InputStream& in)
{
    PluginInstanceRequest::readFields(in);
    _value = in.readInt32();
}

void SetPluginIntValueRequest::writeFields(base::core::OutputStream& out) const
{
    PluginInstanceRequest::writeFields(out);
    out.writeInt32(_value);
}

void PluginParameterRequest::appendFields(base::core::StringBuilder& builder) const
{
    PluginInstanceRequest::appendFields(builder);
    // Printed unsigned, the same way the lookup reads it, so -1 shows as 4294967295.
    builder.appendUIntField("_paramId", static_cast<uint32_t>(_paramId));
}

void PluginParameterRequest::readFields(base::core::InputStream& in)
{
    PluginInstanceRequest::readFields(in);
    // Read in the same order writeFields writes: instance id, then parameter id.
    _paramId = in.readInt32();
}

void PluginParameterRequest::writeFields(base::core::OutputStream& out) const
{
    PluginInstanceRequest::writeFields(out);
    out.writeInt32(_paramId);
}
