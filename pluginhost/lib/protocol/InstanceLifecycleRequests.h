#pragma once

// The requests that create and remove a plug-in instance, with their replies:
// CreatePluginInstanceRequest / CreatePluginInstanceReply, DestroyPluginInstanceRequest,
// UnloadPluginRequest / PluginUnloadedReply.
//
// CreatePluginInstanceRequest is addressed to the host as a whole but carries the id the new
// instance is to get (chosen by the client). Its reply hands the client the instance's first
// complete snapshot and audio layout. The destroy and unload requests are sent at once; only the
// unload request is answered, and its reply's id comes from the request, not from the wire.
//
// Ownership and threads: as PluginHostRequest and PluginHostResponse.

#include <cstdint>

#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "plugin/PluginIOState.h"
#include "protocol/PluginHostResponse.h"
#include "protocol/PluginInstanceRequest.h"
#include "protocol/PluginInstanceState.h"

class CreatePluginInstanceReply;
class PluginHostNotificationListener;

// Wire fields after the type id and async id: int32 _pluginInstanceId, byte _pluginApi, String
// _pluginLocation, _pluginId, _presetName, _undoHistoryFilePath, int32 _undoStateId, bool
// _isUndoStateMoreRecentThanSavedState, int32 _sampleRate, _blockSize, bool _realtime, int32
// _contextType, String _contextName, _contextDetail, int32 _audioThreadIndex. The text form
// prints only the location, preset, plug-in id, history path, state id (unsigned) and flag.
class CreatePluginInstanceRequest : public PluginHostRequest
{
    PLUGINHOST_REQUEST(CreatePluginInstanceRequest, PluginHostRequest)
public:
    void appendFields(base::core::StringBuilder& builder) const override;
    bool isForPluginInstance(int32_t pluginInstanceId) const override
    {
        return pluginInstanceId == _pluginInstanceId;
    }
    void readFields(base::core::InputStream& in) override;
    void writeFields(base::core::OutputStream& out) const override;
    // A CreatePluginInstanceReply with its five fields read from the stream.
    base::core::SmartPtr<PluginHostReply> createReply(base::core::InputStream& in) const override;
    // Main thread: starts the slot's audio thread (index other than -1), creates and registers
    // the instance, loads its initial preset, activates it, connects it to the handler and
    // answers with a CreatePluginInstanceReply followed by the instance's first notifications.
    // A failure to create (bad or taken id, module, plug-in id) answers "Could not create
    // plugin instance: ..." and leaves nothing registered; a failure of the initial preset or
    // of activation answers its own error and destroys the instance again. Any other failure
    // after the instance exists (not the base library's exception: std::bad_alloc, a library's
    // std::exception) destroys it too and passes on to run, which answers "Could not run
    // CreatePluginInstanceRequest: ...".
    void execute(PluginHost& host) override;

    int32_t _pluginInstanceId = -7;
    // PluginApiType: 0 VST 2, 1 VST 3, 2 CLAP; one unsigned byte, not checked here.
    uint8_t _pluginApi = 0;
    base::core::String _pluginLocation;
    base::core::String _pluginId;
    // Preset file or format-specific reference loaded into the new instance; null: none.
    base::core::String _presetName;
    // Null: the instance gets no undo history.
    base::core::String _undoHistoryFilePath;
    int32_t _undoStateId = 0;
    bool _isUndoStateMoreRecentThanSavedState = false;
    int32_t _sampleRate = 0;
    int32_t _blockSize = 0;
    bool _realtime = false;
    int32_t _contextType = 0;
    base::core::String _contextName;
    base::core::String _contextDetail;
    // Audio slot whose worker processes the instance; -1: none.
    int32_t _audioThreadIndex = -1;

    // Client only, never sent: receives the new instance's notifications once the reply
    // arrives. Not counted: the proxy that built the request keeps the listener alive.
    PluginHostNotificationListener* _notificationListener = nullptr;

private:
    // The undo history's part of creation; true when the instance's state was recovered from
    // it (the initial preset is then not loaded).
    bool setUpUndoHistory(PluginInstance& instance);
    // The steps after the instance exists, up to its reply: undo history, initial preset,
    // activation, finishCreation; runs while the instance's state transfer is marked. Null when
    // a step failed with the base library's exception and was answered with its error reply;
    // other failures pass on. The caller destroys the instance in both cases.
    base::core::SmartPtr<CreatePluginInstanceReply> completeCreation(PluginInstance& instance);
};

// Wire: int32 _instanceId, int32 _pluginLatency, bool _hasGUI, PluginInstanceState,
// PluginIOState. Text: instanceId, hasGUI, pluginLatency (in that order).
class CreatePluginInstanceReply : public PluginHostReply
{
public:
    CreatePluginInstanceReply() = default;
    // Reads the five fields in wire order.
    explicit CreatePluginInstanceReply(base::core::InputStream& in);

    const char* getTypeName() const override { return "CreatePluginInstanceReply"; }
    void appendFields(base::core::StringBuilder& builder) const override;
    void write(base::core::OutputStream& out) const override;

    int32_t _instanceId = -1;
    int32_t _pluginLatency = -1;
    bool _hasGUI = false;
    base::core::SmartPtr<PluginInstanceState> _instanceState;
    base::core::SmartPtr<PluginIOState> _ioState;
};

class DestroyPluginInstanceRequest : public AbstractDestroyPluginRequest
{
    PLUGINHOST_REQUEST(DestroyPluginInstanceRequest, AbstractDestroyPluginRequest)
public:
    // Main thread, on the instance the request names.
    void executeOnInstance(PluginInstance& instance) override;
};

class UnloadPluginRequest : public AbstractDestroyPluginRequest
{
    PLUGINHOST_REQUEST(UnloadPluginRequest, AbstractDestroyPluginRequest)
public:
    // Main thread, on the instance the request names.
    void executeOnInstance(PluginInstance& instance) override;
    // A PluginUnloadedReply whose id is this request's; reads nothing.
    base::core::SmartPtr<PluginHostReply> createReply(base::core::InputStream& in) const override;
};

// No wire fields. Text: instanceId.
class PluginUnloadedReply : public PluginHostReply
{
public:
    PluginUnloadedReply() = default;
    explicit PluginUnloadedReply(int32_t instanceId) : _instanceId(instanceId) {}

    const char* getTypeName() const override { return "PluginUnloadedReply"; }
    void appendFields(base::core::StringBuilder& builder) const override;

    int32_t _instanceId = -1;
};
