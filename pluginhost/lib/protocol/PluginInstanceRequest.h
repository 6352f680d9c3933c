#pragma once

// PluginInstanceRequest and the intermediate request bases below it: requests addressed to one
// plug-in instance. Their fields begin with int32 _pluginInstanceId, which is -7 until it is read
// or filled (so a request printed before that shows it).
//
//   SetPluginValueRequest with its String, bool and int32 families: _pluginInstanceId and one
//     _value, nothing else, on the wire and in the text form.
//   AbstractDestroyPluginRequest: the two requests that remove the instance.
//   SynchronousReplyToPluginNotificationRequest: the client's answer to a notification that a
//     host thread waits for; the host's reader applies it on its own thread.
//   PluginParameterRequest / ExistingPluginParameterRequest: _paramId follows _pluginInstanceId.
//
// Ownership and threads: as PluginHostRequest.

#include <cstdint>

#include "base/core/String.h"
#include "protocol/PluginHostRequest.h"

class PluginInstanceRequest : public PluginHostRequest
{
public:
    void appendFields(base::core::StringBuilder& builder) const override;
    bool isForPluginInstance(int32_t pluginInstanceId) const override
    {
        return pluginInstanceId == _pluginInstanceId;
    }
    void readFields(base::core::InputStream& in) override;
    void writeFields(base::core::OutputStream& out) const override;

    // True for the two requests that remove the instance: no state-change processing around
    // their run.
    virtual bool isDestroyRequest() const { return false; }
    // False only for ReadyToRestartProcessingRequest, whose restart has handled the changes.
    virtual bool processesStateChangesAfterRun() const { return true; }

    int32_t _pluginInstanceId = -7;

protected:
    using PluginHostRequest::PluginHostRequest;
};

class SetPluginValueRequest : public PluginInstanceRequest
{
public:
    // _pluginInstanceId, then the value through appendValue.
    void appendFields(base::core::StringBuilder& builder) const override;
    virtual void appendValue(base::core::StringBuilder& builder) const = 0;

protected:
    using PluginInstanceRequest::PluginInstanceRequest;
};

class SetPluginStringValueRequest : public SetPluginValueRequest
{
public:
    void appendValue(base::core::StringBuilder& builder) const override;
    void readFields(base::core::InputStream& in) override;
    void writeFields(base::core::OutputStream& out) const override;

    base::core::String _value;

protected:
    using SetPluginValueRequest::SetPluginValueRequest;
};

class SetPluginBoolValueRequest : public SetPluginValueRequest
{
public:
    void appendValue(base::core::StringBuilder& builder) const override;
    void readFields(base::core::InputStream& in) override;
    void writeFields(base::core::OutputStream& out) const override;

    bool _value = false;

protected:
    using SetPluginValueRequest::SetPluginValueRequest;
};

class SetPluginIntValueRequest : public SetPluginValueRequest
{
public:
    void appendValue(base::core::StringBuilder& builder) const override;
    void readFields(base::core::InputStream& in) override;
    void writeFields(base::core::OutputStream& out) const override;

    int32_t _value = 0;

protected:
    using SetPluginValueRequest::SetPluginValueRequest;
};

class AbstractDestroyPluginRequest : public PluginInstanceRequest
{
public:
    bool isDestroyRequest() const override { return true; }

protected:
    using PluginInstanceRequest::PluginInstanceRequest;
};

class SynchronousReplyToPluginNotificationRequest : public PluginInstanceRequest
{
public:
    bool isSynchronousReplyToNotification() const override { return true; }

protected:
    using PluginInstanceRequest::PluginInstanceRequest;
};

class PluginParameterRequest : public PluginInstanceRequest
{
public:
    // _pluginInstanceId, then _paramId unsigned.
    void appendFields(base::core::StringBuilder& builder) const override;
    void readFields(base::core::InputStream& in) override;
    void writeFields(base::core::OutputStream& out) const override;

    // The parameter's id as the instance knows it (a VST 2 instance: its parameter index).
    int32_t _paramId = 0;

protected:
    using PluginInstanceRequest::PluginInstanceRequest;
};

// The parameter requests that need the parameter to exist; their run looks it up first and
// answers "Invalid parameter id" when it does not.
class ExistingPluginParameterRequest : public PluginParameterRequest
{
protected:
    using PluginParameterRequest::PluginParameterRequest;
};
