#include "protocol/PresetRequests.h"

#include "base/core/InputStream.h"
#include "base/core/OutputStream.h"
#include "base/core/StringBuilder.h"

using base::core::SmartPtr;

void LoadPresetRequest::appendFields(base::core::StringBuilder& builder) const
{
    PluginInstanceRequest::appendFields(builder);
    builder.appendStringField("_presetPath", _presetPath);
}

void LoadPresetRequest::readFields(base::core::InputStream& in)
{
    PluginInstanceRequest::readFields(in);
    _presetPath = in.readString();
}

void LoadPresetRequest::writeFields(base::core::OutputStream& out) const
{
    PluginInstanceRequest::writeFields(out);
    out.writeString(_presetPath);
}

SmartPtr<PluginHostReply> LoadPresetRequest::createReply(base::core::InputStream&) const
{
    return SmartPtr<PluginHostReply>(new LoadPresetReply(_pluginInstanceId, _presetPath));
}

void SavePresetRequest::appendFields(base::core::StringBuilder& builder) const
{
    PluginInstanceRequest::appendFields(builder);
    builder.appendStringField("_presetPath", _presetPath);
}

void SavePresetRequest::readFields(base::core::InputStream& in)
{
    PluginInstanceRequest::readFields(in);
    _presetPath = in.readString();
}

void SavePresetRequest::writeFields(base::core::OutputStream& out) const
{
    PluginInstanceRequest::writeFields(out);
    out.writeString(_presetPath);
}

SmartPtr<PluginHostReply> SavePresetRequest::createReply(base::core::InputStream&) const
{
    return SmartPtr<PluginHostReply>(new SavePresetReply(_pluginInstanceId, _presetPath));
}

void SetCurrentProgramRequest::appendFields(base::core::StringBuilder& builder) const
{
    PluginInstanceRequest::appendFields(builder);
    builder.appendIntField("_programIndex", _programIndex);
}

void SetCurrentProgramRequest::readFields(base::core::InputStream& in)
{
    PluginInstanceRequest::readFields(in);
    _programIndex = in.readInt32();
}

void SetCurrentProgramRequest::writeFields(base::core::OutputStream& out) const
{
    PluginInstanceRequest::writeFields(out);
    out.writeInt32(_programIndex);
}

SmartPtr<PluginHostReply> ReadyToRestartProcessingRequest::createReply(
    base::core::InputStream& in) const
{
    return SmartPtr<PluginHostReply>(new ReadyToRestartProcessingReply(_pluginInstanceId, in));
}

void SetAudioInputBusActiveStateRequest::appendFields(base::core::StringBuilder& builder) const
{
    PluginInstanceRequest::appendFields(builder);
    builder.appendIntField("_audioInputBusIndex", _audioInputBusIndex);
    builder.appendBoolField("_activeState", _activeState);
}

void SetAudioInputBusActiveStateRequest::readFields(base::core::InputStream& in)
{
    PluginInstanceRequest::readFields(in);
    _audioInputBusIndex = in.readInt32();
    _activeState = in.readBool();
}

void SetAudioInputBusActiveStateRequest::writeFields(base::core::OutputStream& out) const
{
    PluginInstanceRequest::writeFields(out);
    out.writeInt32(_audioInputBusIndex);
    out.writeBool(_activeState);
}

void LoadPresetReply::appendFields(base::core::StringBuilder& builder) const
{
    builder.appendStringField("_presetPath", _presetPath);
}

void SavePresetReply::appendFields(base::core::StringBuilder& builder) const
{
    builder.appendStringField("_presetPath", _presetPath);
}

ReadyToRestartProcessingReply::ReadyToRestartProcessingReply(int32_t instanceId,
                                                             base::core::InputStream& in)
    : _instanceId(instanceId)
{
    if (in.readBool())
        _instanceState = new PluginInstanceState(in);
    _realtimeChanged = in.readBool();
    _ioState = new PluginIOState(in);
}

void ReadyToRestartProcessingReply::write(base::core::OutputStream& out) const
{
    out.writeBool(!_instanceState.isNull());
    if (_instanceState)
        _instanceState->write(out);
    out.writeBool(_realtimeChanged);
    // The host always has a layout here; without one an empty layout keeps the form readable.
    if (_ioState)
        _ioState->write(out);
    else
        PluginIOState().write(out);
}
