/*
 * Fields, replies and host-side runs of the preset, program, restart and input-bus requests. Each
 * request writes _pluginInstanceId first, then its own fields. The load and save requests build
 * their reply on the client from their own fields in createReply and read nothing from the stream,
 * while the restart reply reads an optional instance state and an IO layout. On the host each run
 * turns an Exception thrown by the plug-in into an error reply through replyWithError and
 * otherwise sends its success reply; the program and bus runs send no reply of their own.
 */
#include "protocol/PresetRequests.h"

#include "base/core/InputStream.h"
#include "base/core/OutputStream.h"
#include "base/core/StringBuilder.h"
#include "base/core/Exception.h"
#include "base/core/LocalFileSystem.h"
#include "base/core/Path.h"
#include "plugin/PluginInstance.h"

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
    // The stream is not read: the reply takes the request's own instance id and preset path.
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
    // The reply reads its state and IO layout from the stream in the order its write method wrote
    // them.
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
    // The host sends a state only when the restart rebuilt the parameters; false leaves
    // _instanceState null.
    if (in.readBool())
        _instanceState = new PluginInstanceState(in);
    _realtimeChanged = in.readBool();
    // Always read, because write emits a layout even when the host had none.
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

// ---- Execution on the host (main thread) ----------------------------------------------------
// A plug-in's failure is whatever Exception its format throws, not only an IOException: each
// one ends in the error reply, so the client's waiting request always gets its answer.

void LoadPresetRequest::executeOnInstance(PluginInstance& instance)
{
    try {
        // A failure here answers "Could not load preset: " followed by the exception's message.
        instance.applyPreset(_presetPath);
    } catch (const base::core::Exception& e) {
        replyWithError("Could not load preset", e);
        return;
    }
    // Sent only after applyPreset returned without throwing.
    sendReply(SmartPtr<PluginHostReply>(new LoadPresetReply(instance.getInstanceId(), _presetPath)));
}

void SavePresetRequest::executeOnInstance(PluginInstance& instance)
{
    // One builder serves both failures; each path appends once and returns, so the two messages
    // never mix.
    base::core::StringBuilder failure;
    try {
        // The native path is converted and its last component removed, so a preset path ending in
        // folder/x gives folder, which is created before the plug-in writes.
        base::core::Path parent = base::core::LocalFileSystem::fromNativePath(_presetPath);
        parent.removeLastComponent();
        base::core::LocalFileSystem::instance.createDirectories(parent);
    } catch (const base::core::Exception& e) {
        failure << "Could not create directory for saving preset " << _presetPath;
        replyWithError(failure.toString(), e);
        return;
    }
    try {
        // Runs only once the preset's folder exists.
        instance.savePresetWithStateTransfer(_presetPath);
    } catch (const base::core::Exception& e) {
        failure << "Could not save preset " << _presetPath;
        replyWithError(failure.toString(), e);
        return;
    }
    sendReply(SmartPtr<PluginHostReply>(new SavePresetReply(instance.getInstanceId(), _presetPath)));
}

void SetCurrentProgramRequest::executeOnInstance(PluginInstance& instance)
{
    // No reply is sent here; a failure passes to run(), which logs it and answers a request that
    // awaits a reply.
    instance.setCurrentProgram(_programIndex);
}

void ReadyToRestartProcessingRequest::executeOnInstance(PluginInstance& instance)
{
    // readyToRestartProcessing sets parametersRebuilt; only then is a fresh state captured,
    // otherwise the reply's state stays null.
    bool parametersRebuilt = false;
    SmartPtr<ReadyToRestartProcessingReply> reply(new ReadyToRestartProcessingReply);
    try {
        instance.readyToRestartProcessing(parametersRebuilt);
        // Every reply field is filled inside the try, so a failure in any step sends only the
        // error reply, never a half-filled one.
        reply->_instanceId = instance.getInstanceId();
        if (parametersRebuilt)
            reply->_instanceState = instance.captureState();
        reply->_realtimeChanged = instance.takeRealtimeChangePending();
        reply->_ioState = instance.getIOState();
    } catch (const base::core::Exception& e) {
        // The client stopped the instance's audio and waits for this answer.
        replyWithError("Could not restart processing", e);
        return;
    }
    // afterRun skips its pass for this class, since processesStateChangesAfterRun is false;
    // execute's second pass still runs afterwards.
    sendReply(reply);
}

void SetAudioInputBusActiveStateRequest::executeOnInstance(PluginInstance& instance)
{
    // As with the program request, a failure goes to run(), which logs it and answers it.
    instance.setAudioInputBusActive(_audioInputBusIndex, _activeState);
}
