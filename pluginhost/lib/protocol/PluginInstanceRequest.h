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

class PluginInstance;
class PluginParameterInfo;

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

    // Main thread: finds the instance by _pluginInstanceId and runs executeOnInstance on it,
    // with the instance's state changes processed before and after (not for destroy requests).
    // An id that names no instance logs "No plugin instance found with id <id>"; a request that
    // awaits a reply is then answered with an error reply carrying that text, so the client's
    // waiting request ends.
    void execute(PluginHost& host) override;
    // Main thread: processes the instance's pending state changes before the reply is queued
    // (not for destroy requests, not while the instance is already inside its own pass).
    void afterRun() override;
    // Main thread: the request's work on the instance that execute found. Each concrete class
    // gives its own; this default does nothing.
    virtual void executeOnInstance(PluginInstance& instance);

    // True for the two requests that remove the instance: no state-change processing around
    // their run.
    virtual bool isDestroyRequest() const { return false; }
    // False only for ReadyToRestartProcessingRequest, whose restart has handled the changes.
    virtual bool processesStateChangesAfterRun() const { return true; }

    int32_t _pluginInstanceId = -7;

protected:
    using PluginHostRequest::PluginHostRequest;

    // Logs "No plugin instance found with id <id>" and answers a request that awaits a reply
    // with an error reply carrying that text.
    void reportInstanceNotFound();

private:
    // The instance found by execute, while its run lasts (afterRun processes its changes);
    // execute holds a reference meanwhile.
    PluginInstance* mInstance = nullptr;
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
public:
    // Looks the parameter up (by plug-in index for formats that use the index as id) and runs
    // executeOnParameter; an unknown id answers a request that awaits a reply with
    // "Invalid parameter id <id>" (unsigned).
    void executeOnInstance(PluginInstance& instance) override;
    virtual void executeOnParameter(PluginInstance& instance, PluginParameterInfo& parameter) = 0;

protected:
    using PluginParameterRequest::PluginParameterRequest;
};
