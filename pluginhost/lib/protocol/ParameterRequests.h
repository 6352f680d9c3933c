#pragma once

// The requests about single parameters of an instance, and the two replies that name a
// parameter in three ways. Every request's fields start with _pluginInstanceId and _paramId
// (printed unsigned).
//
// Colour components travel as int16 in the order red, blue, green; each is one 8-bit component
// (the reader keeps the low 8 bits). The text form prints them red, green, blue.
//
// Ownership and threads: as PluginHostRequest and PluginHostResponse.

#include <cstdint>

#include "base/core/String.h"
#include "protocol/PluginHostResponse.h"
#include "protocol/PluginInstanceRequest.h"

// Wire after _paramId: bool _isMapped, int16 _red, _blue, _green, String _label, _description.
class SetParameterMappingIndicationRequest : public PluginParameterRequest
{
    PLUGINHOST_REQUEST(SetParameterMappingIndicationRequest, PluginParameterRequest)
public:
    // Main thread, on the instance the request names.
    void executeOnInstance(PluginInstance& instance) override;

    void appendFields(base::core::StringBuilder& builder) const override;
    void readFields(base::core::InputStream& in) override;
    void writeFields(base::core::OutputStream& out) const override;

    bool _isMapped = false;
    uint8_t _red = 0;
    uint8_t _blue = 0;
    uint8_t _green = 0;
    base::core::String _label;
    base::core::String _description;
};

// Wire after _paramId: int32 _automationState, int16 _red, _blue, _green.
class SetParameterAutomationIndicationRequest : public PluginParameterRequest
{
    PLUGINHOST_REQUEST(SetParameterAutomationIndicationRequest, PluginParameterRequest)
public:
    // Main thread, on the instance the request names.
    void executeOnInstance(PluginInstance& instance) override;

    void appendFields(base::core::StringBuilder& builder) const override;
    void readFields(base::core::InputStream& in) override;
    void writeFields(base::core::OutputStream& out) const override;

    // The CLAP parameter-indication automation state, passed on unchanged.
    int32_t _automationState = 0;
    uint8_t _red = 0;
    uint8_t _blue = 0;
    uint8_t _green = 0;
};

// Wire after _paramId: double _value.
class ParameterIsModulatedRequest : public PluginParameterRequest
{
    PLUGINHOST_REQUEST(ParameterIsModulatedRequest, PluginParameterRequest)
public:
    // Main thread, on the instance the request names.
    void executeOnInstance(PluginInstance& instance) override;

    void appendFields(base::core::StringBuilder& builder) const override;
    void readFields(base::core::InputStream& in) override;
    void writeFields(base::core::OutputStream& out) const override;

    double _value = 0;
};

class ParameterIsNoLongerModulatedRequest : public PluginParameterRequest
{
    PLUGINHOST_REQUEST(ParameterIsNoLongerModulatedRequest, PluginParameterRequest)
public:
    // Main thread, on the instance the request names.
    void executeOnInstance(PluginInstance& instance) override;
};

// Wire after _paramId: bool _isBegin.
class BeginOrEndTouchParameterFromApplicationRequest : public PluginParameterRequest
{
    PLUGINHOST_REQUEST(BeginOrEndTouchParameterFromApplicationRequest, PluginParameterRequest)
public:
    // Main thread, on the instance the request names.
    void executeOnInstance(PluginInstance& instance) override;

    void appendFields(base::core::StringBuilder& builder) const override;
    void readFields(base::core::InputStream& in) override;
    void writeFields(base::core::OutputStream& out) const override;

    bool _isBegin = false;
};

// Wire after _paramId: double _newValue, double _oldValue.
class ParameterAdjustedFromApplicationRequest : public PluginParameterRequest
{
    PLUGINHOST_REQUEST(ParameterAdjustedFromApplicationRequest, PluginParameterRequest)
public:
    // Main thread, on the instance the request names.
    void executeOnInstance(PluginInstance& instance) override;

    void appendFields(base::core::StringBuilder& builder) const override;
    void readFields(base::core::InputStream& in) override;
    void writeFields(base::core::OutputStream& out) const override;

    double _newValue = 0;
    double _oldValue = 0;
};

// Wire after _paramId: double _normalizedValue (-1: the parameter's current value).
class ComputeParameterTextFromNormalizedValueRequest : public ExistingPluginParameterRequest
{
    PLUGINHOST_REQUEST(ComputeParameterTextFromNormalizedValueRequest,
                       ExistingPluginParameterRequest)
public:
    // Main thread: the conversion, answered with its reply (or an error reply).
    void executeOnParameter(PluginInstance& instance, PluginParameterInfo& parameter) override;
    void appendFields(base::core::StringBuilder& builder) const override;
    void readFields(base::core::InputStream& in) override;
    void writeFields(base::core::OutputStream& out) const override;
    // A ComputeParameterTextFromNormalizedValueReply with this request's instance id.
    base::core::SmartPtr<PluginHostReply> createReply(base::core::InputStream& in) const override;

    double _normalizedValue = 0;
};

// Wire after _paramId: String _value, the text to convert.
class ComputeParameterNormalizedValueFromTextRequest : public ExistingPluginParameterRequest
{
    PLUGINHOST_REQUEST(ComputeParameterNormalizedValueFromTextRequest,
                       ExistingPluginParameterRequest)
public:
    // Main thread: the conversion, answered with its reply (or an error reply).
    void executeOnParameter(PluginInstance& instance, PluginParameterInfo& parameter) override;
    void appendFields(base::core::StringBuilder& builder) const override;
    void readFields(base::core::InputStream& in) override;
    void writeFields(base::core::OutputStream& out) const override;
    // A ComputeParameterNormalizedValueFromTextReply with this request's instance id.
    base::core::SmartPtr<PluginHostReply> createReply(base::core::InputStream& in) const override;

    base::core::String _value;
};

// Wire: int32 _pluginParamIndex, _paramIndex, _paramId (the instance id is not on the wire; the
// client takes it from its request). Text: instanceId, pluginParamIndex, paramIndex, paramId
// (unsigned).
class ParameterRelatedReply : public PluginHostReply
{
public:
    void appendFields(base::core::StringBuilder& builder) const override;
    void write(base::core::OutputStream& out) const override;

    int32_t _instanceId = -1;
    int32_t _pluginParamIndex = 0;
    int32_t _paramIndex = 0;
    int32_t _paramId = 0;

protected:
    ParameterRelatedReply() = default;
    // Reads the three wire fields.
    void readParameter(base::core::InputStream& in);
};

// Wire: the three parameter fields, then String _text.
class ComputeParameterTextFromNormalizedValueReply : public ParameterRelatedReply
{
public:
    ComputeParameterTextFromNormalizedValueReply() = default;
    ComputeParameterTextFromNormalizedValueReply(int32_t instanceId, base::core::InputStream& in);

    const char* getTypeName() const override
    {
        return "ComputeParameterTextFromNormalizedValueReply";
    }
    void appendFields(base::core::StringBuilder& builder) const override;
    void write(base::core::OutputStream& out) const override;

    base::core::String _text;
};

// Wire: the three parameter fields, then double _normalizedValue.
class ComputeParameterNormalizedValueFromTextReply : public ParameterRelatedReply
{
public:
    ComputeParameterNormalizedValueFromTextReply() = default;
    ComputeParameterNormalizedValueFromTextReply(int32_t instanceId, base::core::InputStream& in);

    const char* getTypeName() const override
    {
        return "ComputeParameterNormalizedValueFromTextReply";
    }
    void appendFields(base::core::StringBuilder& builder) const override;
    void write(base::core::OutputStream& out) const override;

    double _normalizedValue = 0;
};
