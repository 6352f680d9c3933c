#pragma once

// The requests that load or save a preset, switch the program, acknowledge a processing restart
// and switch an audio input bus, with their replies. LoadPresetReply and SavePresetReply carry
// nothing on the wire (the client fills them from its request); ReadyToRestartProcessingReply
// carries the new layout and, when the parameters were rebuilt, a full snapshot.
//
// Ownership and threads: as PluginHostRequest and PluginHostResponse.

#include <cstdint>

#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "plugin/PluginIOState.h"
#include "protocol/PluginHostResponse.h"
#include "protocol/PluginInstanceRequest.h"
#include "protocol/PluginInstanceState.h"

// Wire and text after _pluginInstanceId: String _presetPath.
class LoadPresetRequest : public PluginInstanceRequest
{
    PLUGINHOST_REQUEST(LoadPresetRequest, PluginInstanceRequest)
public:
    // Main thread, on the instance the request names.
    void executeOnInstance(PluginInstance& instance) override;

    void appendFields(base::core::StringBuilder& builder) const override;
    void readFields(base::core::InputStream& in) override;
    void writeFields(base::core::OutputStream& out) const override;
    // A LoadPresetReply with this request's id and path; reads nothing.
    base::core::SmartPtr<PluginHostReply> createReply(base::core::InputStream& in) const override;

    // A preset file path or a format-specific preset reference.
    base::core::String _presetPath;
};

// Wire and text after _pluginInstanceId: String _presetPath.
class SavePresetRequest : public PluginInstanceRequest
{
    PLUGINHOST_REQUEST(SavePresetRequest, PluginInstanceRequest)
public:
    // Main thread, on the instance the request names.
    void executeOnInstance(PluginInstance& instance) override;

    void appendFields(base::core::StringBuilder& builder) const override;
    void readFields(base::core::InputStream& in) override;
    void writeFields(base::core::OutputStream& out) const override;
    // A SavePresetReply with this request's id and path; reads nothing.
    base::core::SmartPtr<PluginHostReply> createReply(base::core::InputStream& in) const override;

    base::core::String _presetPath;
};

// Wire and text after _pluginInstanceId: int32 _programIndex.
class SetCurrentProgramRequest : public PluginInstanceRequest
{
    PLUGINHOST_REQUEST(SetCurrentProgramRequest, PluginInstanceRequest)
public:
    // Main thread, on the instance the request names.
    void executeOnInstance(PluginInstance& instance) override;

    void appendFields(base::core::StringBuilder& builder) const override;
    void readFields(base::core::InputStream& in) override;
    void writeFields(base::core::OutputStream& out) const override;

    int32_t _programIndex = 0;
};

class ReadyToRestartProcessingRequest : public PluginInstanceRequest
{
    PLUGINHOST_REQUEST(ReadyToRestartProcessingRequest, PluginInstanceRequest)
public:
    // Main thread, on the instance the request names.
    void executeOnInstance(PluginInstance& instance) override;

    bool processesStateChangesAfterRun() const override { return false; }
    // A ReadyToRestartProcessingReply with this request's id, its fields read from the stream.
    base::core::SmartPtr<PluginHostReply> createReply(base::core::InputStream& in) const override;
};

// Wire and text after _pluginInstanceId: int32 _audioInputBusIndex, bool _activeState.
class SetAudioInputBusActiveStateRequest : public PluginInstanceRequest
{
    PLUGINHOST_REQUEST(SetAudioInputBusActiveStateRequest, PluginInstanceRequest)
public:
    // Main thread, on the instance the request names.
    void executeOnInstance(PluginInstance& instance) override;

    void appendFields(base::core::StringBuilder& builder) const override;
    void readFields(base::core::InputStream& in) override;
    void writeFields(base::core::OutputStream& out) const override;

    int32_t _audioInputBusIndex = 0;
    bool _activeState = false;
};

// No wire fields. Text: presetPath.
class LoadPresetReply : public PluginHostReply
{
public:
    LoadPresetReply() = default;
    LoadPresetReply(int32_t instanceId, const base::core::String& presetPath)
        : _instanceId(instanceId), _presetPath(presetPath)
    {
    }

    const char* getTypeName() const override { return "LoadPresetReply"; }
    void appendFields(base::core::StringBuilder& builder) const override;

    int32_t _instanceId = -1;
    base::core::String _presetPath;
};

// No wire fields. Text: presetPath.
class SavePresetReply : public PluginHostReply
{
public:
    SavePresetReply() = default;
    SavePresetReply(int32_t instanceId, const base::core::String& presetPath)
        : _instanceId(instanceId), _presetPath(presetPath)
    {
    }

    const char* getTypeName() const override { return "SavePresetReply"; }
    void appendFields(base::core::StringBuilder& builder) const override;

    int32_t _instanceId = -1;
    base::core::String _presetPath;
};

// Wire: bool hasInstanceState, [PluginInstanceState], bool _realtimeChanged, PluginIOState.
// Text: no fields. _instanceId is not on the wire.
class ReadyToRestartProcessingReply : public PluginHostReply
{
public:
    ReadyToRestartProcessingReply() = default;
    ReadyToRestartProcessingReply(int32_t instanceId, base::core::InputStream& in);

    const char* getTypeName() const override { return "ReadyToRestartProcessingReply"; }
    void write(base::core::OutputStream& out) const override;

    int32_t _instanceId = -1;
    // Null when the restart did not rebuild the parameters.
    base::core::SmartPtr<PluginInstanceState> _instanceState;
    bool _realtimeChanged = false;
    base::core::SmartPtr<PluginIOState> _ioState;
};
