/*
 * Encodes, decodes and runs the requests that create and remove plug-in instances. Creation runs
 * in stages. execute starts the audio thread and creates and registers the instance.
 * completeCreation then sets up undo history, loads the preset, activates the instance and
 * connects it while StateTransferScope marks the transfer. Only a fully filled reply is sent,
 * followed by the instance's notifications, and failures after registration destroy the instance
 * before returning or rethrowing. Destroy and unload both remove the instance through its host;
 * only unload answers, using the id it saved before removal.
 */
#include "protocol/InstanceLifecycleRequests.h"

#include "base/core/System.h"

#include "base/core/Exception.h"
#include "base/core/InputStream.h"
#include "base/core/OutputStream.h"
#include "base/core/Log.h"
#include "base/core/StringBuilder.h"
#include "host/PluginHost.h"
#include "host/PluginHostProxyHandler.h"
#include "plugin/PluginInstance.h"

using base::core::SmartPtr;

// Log text only, with six fields in an order unlike the wire. _undoStateId is cast, so -1 prints
// as 4294967295.
void CreatePluginInstanceRequest::appendFields(base::core::StringBuilder& builder) const
{
    builder.appendStringField("_pluginLocation", _pluginLocation);
    builder.appendStringField("_presetName", _presetName);
    builder.appendStringField("_pluginId", _pluginId);
    builder.appendStringField("_undoHistoryFilePath", _undoHistoryFilePath);
    builder.appendUIntField("_undoStateId", static_cast<uint32_t>(_undoStateId));
    builder.appendBoolField("_isUndoStateMoreRecentThanSavedState",
                            _isUndoStateMoreRecentThanSavedState);
}

void CreatePluginInstanceRequest::readFields(base::core::InputStream& in)
{
    // This is the wire order, and writeFields must match it exactly; note that the plug-in id
    // precedes the preset name here, unlike the text form.
    _pluginInstanceId = in.readInt32();
    _pluginApi = static_cast<uint8_t>(in.readByte());
    _pluginLocation = in.readString();
    _pluginId = in.readString();
    _presetName = in.readString();
    _undoHistoryFilePath = in.readString();
    _undoStateId = in.readInt32();
    _isUndoStateMoreRecentThanSavedState = in.readBool();
    _sampleRate = in.readInt32();
    _blockSize = in.readInt32();
    _realtime = in.readBool();
    _contextType = in.readInt32();
    _contextName = in.readString();
    _contextDetail = in.readString();
    _audioThreadIndex = in.readInt32();
}

void CreatePluginInstanceRequest::writeFields(base::core::OutputStream& out) const
{
    out.writeInt32(_pluginInstanceId);
    out.writeByte(_pluginApi);
    out.writeString(_pluginLocation);
    out.writeString(_pluginId);
    out.writeString(_presetName);
    out.writeString(_undoHistoryFilePath);
    out.writeInt32(_undoStateId);
    out.writeBool(_isUndoStateMoreRecentThanSavedState);
    out.writeInt32(_sampleRate);
    out.writeInt32(_blockSize);
    out.writeBool(_realtime);
    out.writeInt32(_contextType);
    out.writeString(_contextName);
    out.writeString(_contextDetail);
    out.writeInt32(_audioThreadIndex);
}

SmartPtr<PluginHostReply> CreatePluginInstanceRequest::createReply(
    base::core::InputStream& in) const
{
    return SmartPtr<PluginHostReply>(new CreatePluginInstanceReply(in));
}

CreatePluginInstanceReply::CreatePluginInstanceReply(base::core::InputStream& in)
{
    _instanceId = in.readInt32();
    _pluginLatency = in.readInt32();
    _hasGUI = in.readBool();
    // Both nested records read themselves right after the three plain fields, the same order in
    // which write produces them.
    _instanceState = new PluginInstanceState(in);
    _ioState = new PluginIOState(in);
}

void CreatePluginInstanceReply::appendFields(base::core::StringBuilder& builder) const
{
    builder.appendIntField("_instanceId", _instanceId);
    builder.appendBoolField("_hasGUI", _hasGUI);
    builder.appendIntField("_pluginLatency", _pluginLatency);
}

void CreatePluginInstanceReply::write(base::core::OutputStream& out) const
{
    out.writeInt32(_instanceId);
    out.writeInt32(_pluginLatency);
    out.writeBool(_hasGUI);
    // The host always fills both records; a reply built without them still writes a form that
    // the client can read (an empty snapshot and an empty layout).
    if (_instanceState)
        _instanceState->write(out);
    else
        PluginInstanceState().write(out);
    if (_ioState)
        _ioState->write(out);
    else
        PluginIOState().write(out);
}

SmartPtr<PluginHostReply> UnloadPluginRequest::createReply(base::core::InputStream&) const
{
    return SmartPtr<PluginHostReply>(new PluginUnloadedReply(_pluginInstanceId));
}

void PluginUnloadedReply::appendFields(base::core::StringBuilder& builder) const
{
    builder.appendIntField("_instanceId", _instanceId);
}

namespace {

// Clears the instance's state-transfer flag when creation leaves its middle part, also by an
// exception that passes on.
class StateTransferScope
{
public:
    explicit StateTransferScope(PluginInstance& instance) : mInstance(instance)
    {
        mInstance.setStateTransferInProgress(true);
    }
    ~StateTransferScope() { mInstance.setStateTransferInProgress(false); }
    StateTransferScope(const StateTransferScope&) = delete;
    StateTransferScope& operator=(const StateTransferScope&) = delete;

private:
    PluginInstance& mInstance;
};

}  // namespace

bool CreatePluginInstanceRequest::setUpUndoHistory(PluginInstance& instance)
{
    // A null path skips both history setup and recovery, so completeCreation falls through to the
    // preset.
    if (_undoHistoryFilePath.isNull())
        return false;
    instance.initUndoHistory(_undoHistoryFilePath);
    // The plug-in settles for a moment after it opens: what it reports then is no user step.
    instance.setUndoQuietUntil(base::core::System::getTimeMillis() + 250);
    // Recovery is tried only when the undo state is newer than the saved state; otherwise the
    // history stays open but the preset still decides the state.
    if (!_isUndoStateMoreRecentThanSavedState)
        return false;
    // The result decides whether completeCreation skips the preset and marks the captured state as
    // coming from undo history.
    return instance.recoverFromUndoHistory(_undoStateId);
}

void CreatePluginInstanceRequest::execute(PluginHost& host)
{
    // The slot's audio thread first: the engine connects its audio pipe when the reply arrives.
    if (_audioThreadIndex != -1 && _handler)
        _handler->startAudioThread(_audioThreadIndex);

    SmartPtr<PluginInstance> instance;
    try {
        // A base Exception here means nothing was registered, so the error reply alone is enough;
        // other exception types pass straight on to run.
        host.createPluginInstance(instance, _pluginInstanceId, _pluginApi, _pluginLocation,
                                  _pluginId, _sampleRate, _blockSize, _realtime, _contextType,
                                  _contextName, _contextDetail);
    } catch (const base::core::Exception& e) {
        replyWithError("Could not create plugin instance", e);
        return;
    }

    // From here on the instance is registered: no failure before its reply may leave it so,
    // or it would run on unseen by the engine, which was told it does not exist. A failure of
    // the base library gets its own error reply here; any other (no storage left, a library's
    // std::exception) passes on to run, which answers it, once the instance is gone.
    SmartPtr<CreatePluginInstanceReply> reply;
    {
        // Declared outside the try, so the flag is still set while destroyPluginInstance runs on
        // failure and is cleared only when the block ends.
        StateTransferScope transfer(*instance);
        try {
            reply = completeCreation(*instance);
        } catch (...) {
            host.destroyPluginInstance(*instance);
            throw;
        }
        // Null means completeCreation already sent its error reply; only the instance is removed,
        // and nothing more is answered.
        if (!reply) {
            host.destroyPluginInstance(*instance);
            return;
        }
    }
    // The reply leads the batch; the instance's first notifications follow it.
    sendReply(reply);
    instance->startNotifications();
}

SmartPtr<CreatePluginInstanceReply> CreatePluginInstanceRequest::completeCreation(
    PluginInstance& instance)
{
    // Filled only after every step succeeds; on any failure it is dropped unsent.
    SmartPtr<CreatePluginInstanceReply> reply(new CreatePluginInstanceReply);
    const bool fromUndoHistory = setUpUndoHistory(instance);
    // A state recovered from undo history takes precedence over the preset; without recovery, a
    // non-null preset name is loaded and logged.
    if (!fromUndoHistory && !_presetName.isNull()) {
        base::core::log(base::core::String(), base::core::LogSeverity::Info,
                        [&](base::core::StringBuilder& text) {
                            text << "PluginHost: Loading initial plugin state: " << _presetName;
                        });
        try {
            instance.applyPreset(_presetName);
        } catch (const base::core::Exception& e) {
            replyWithError("Could not load initial plug-in state", e);
            return nullptr;
        }
    }
    // Runs between preset and activation, outside any try, so even a base Exception here passes on
    // to execute's catch-all, which destroys the instance.
    instance.applyRequestedRealtime();
    try {
        instance.activate();
    } catch (const base::core::Exception& e) {
        replyWithError("Could not activate plug-in", e);
        return nullptr;
    }
    try {
        // A base Exception in any of these follow-up steps gives one generic error reply, and the
        // partly filled reply is discarded.
        instance.onActivated();
        instance.finishCreation(_handler.get());
        reply->_instanceId = instance.getInstanceId();
        reply->_pluginLatency = instance.getLatency();
        reply->_hasGUI = instance.hasGui();
        reply->_instanceState = instance.captureState();
        // When captureState gives null, the flag is skipped and write later sends an empty
        // snapshot in its place.
        if (reply->_instanceState)
            reply->_instanceState->isFromUndoHistory = fromUndoHistory;
        reply->_ioState = instance.getIOState();
    } catch (const base::core::Exception& e) {
        replyWithError("Could not create plugin instance", e);
        return nullptr;
    }
    return reply;
}

void DestroyPluginInstanceRequest::executeOnInstance(PluginInstance& instance)
{
    base::core::log(base::core::String(), base::core::LogSeverity::Info,
                    [&](base::core::StringBuilder& builder) {
                        builder << "PluginHost: Destroying plugin with id "
                                << instance.getInstanceId();
                    });
    instance.getHost()->destroyPluginInstance(instance);
}

void UnloadPluginRequest::executeOnInstance(PluginInstance& instance)
{
    // The id is taken before destroyPluginInstance, so neither the log nor the reply touches the
    // instance after removal.
    const int32_t instanceId = instance.getInstanceId();
    base::core::log(base::core::String(), base::core::LogSeverity::Info,
                    [&](base::core::StringBuilder& builder) {
                        builder << "PluginHost: Destroying plugin with id " << instanceId;
                    });
    instance.getHost()->destroyPluginInstance(instance);
    sendReply(base::core::SmartPtr<PluginHostReply>(new PluginUnloadedReply(instanceId)));
}
