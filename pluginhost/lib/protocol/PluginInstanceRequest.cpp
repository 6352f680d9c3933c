#include "protocol/PluginInstanceRequest.h"

#include "base/core/InputStream.h"
#include "base/core/OutputStream.h"
#include "base/core/Log.h"
#include "base/core/StringBuilder.h"
#include "host/PluginHost.h"

void PluginInstanceRequest::execute(PluginHost&)
{
    // The host's instance registry arrives with the plug-in model; until it is there no id names
    // an instance, and every instance request takes the path of an unknown id.
    reportInstanceNotFound();
}

void PluginInstanceRequest::afterRun()
{
    // Nothing to process while no instance can be found (see execute).
}

void PluginInstanceRequest::executeOnInstance(PluginInstance&) {}

void PluginInstanceRequest::reportInstanceNotFound()
{
    base::core::StringBuilder text;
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
    builder.appendUIntField("_paramId", static_cast<uint32_t>(_paramId));
}

void PluginParameterRequest::readFields(base::core::InputStream& in)
{
    PluginInstanceRequest::readFields(in);
    _paramId = in.readInt32();
}

void PluginParameterRequest::writeFields(base::core::OutputStream& out) const
{
    PluginInstanceRequest::writeFields(out);
    out.writeInt32(_paramId);
}
