/*
 * Serialises the single-parameter requests and their two replies, and runs each request on the
 * host instance. Every readFields and writeFields pair first calls PluginParameterRequest's
 * version, so the instance id and _paramId come first, and then handles its own fields in one
 * fixed order that both methods must share. The two compute requests build their typed reply
 * straight from the incoming stream in createReply. On the host they fill that reply from
 * PluginParameterInfo and answer it with sendReply. The remaining requests forward their fields to
 * PluginInstance and send nothing back.
 */
#include "protocol/ParameterRequests.h"

#include "base/core/Exception.h"
#include "base/core/InputStream.h"
#include "base/core/OutputStream.h"
#include "base/core/StringBuilder.h"
#include "plugin/PluginInstance.h"

using base::core::SmartPtr;

namespace {

// One 8-bit colour component carried as an int16.
uint8_t readComponent(base::core::InputStream& in)
{
    // Only the low 8 bits are kept, so an out-of-range int16 wraps rather than failing: 300
    // (0x12C) is read as 44 (0x2C), and -1 as 255.
    return static_cast<uint8_t>(in.readInt16() & 0xFF);
}

void writeComponent(base::core::OutputStream& out, uint8_t component)
{
    // The uint8 is zero-extended, so 255 travels as the int16 255, never negative, and
    // readComponent's mask gives back exactly the byte that was written.
    out.writeInt16(static_cast<int16_t>(component));
}

}  // namespace

void SetParameterMappingIndicationRequest::appendFields(base::core::StringBuilder& builder) const
{
    PluginParameterRequest::appendFields(builder);
    builder.appendBoolField("_isMapped", _isMapped);
    builder.appendIntField("_red", _red);
    builder.appendIntField("_green", _green);
    builder.appendIntField("_blue", _blue);
    builder.appendStringField("_label", _label);
    builder.appendStringField("_description", _description);
}

void SetParameterMappingIndicationRequest::readFields(base::core::InputStream& in)
{
    // The base fields are read first because writeFields writes them first; calling this later
    // would shift every following field.
    PluginParameterRequest::readFields(in);
    _isMapped = in.readBool();
    _red = readComponent(in);
    // Blue is read before green here and written before green in writeFields; if only one of the
    // two changes order, green and blue swap on the other side.
    _blue = readComponent(in);
    _green = readComponent(in);
    _label = in.readString();
    // _label and _description are read in the same order writeFields writes them.
    _description = in.readString();
}

void SetParameterMappingIndicationRequest::writeFields(base::core::OutputStream& out) const
{
    PluginParameterRequest::writeFields(out);
    out.writeBool(_isMapped);
    writeComponent(out, _red);
    writeComponent(out, _blue);
    writeComponent(out, _green);
    out.writeString(_label);
    out.writeString(_description);
}

void SetParameterAutomationIndicationRequest::appendFields(
    base::core::StringBuilder& builder) const
{
    PluginParameterRequest::appendFields(builder);
    builder.appendIntField("_automationState", _automationState);
    builder.appendIntField("_red", _red);
    builder.appendIntField("_green", _green);
    builder.appendIntField("_blue", _blue);
}

void SetParameterAutomationIndicationRequest::readFields(base::core::InputStream& in)
{
    PluginParameterRequest::readFields(in);
    // The state is taken as a raw int32 with no range check; executeOnInstance passes it on
    // unchanged.
    _automationState = in.readInt32();
    _red = readComponent(in);
    _blue = readComponent(in);
    _green = readComponent(in);
}

void SetParameterAutomationIndicationRequest::writeFields(base::core::OutputStream& out) const
{
    PluginParameterRequest::writeFields(out);
    out.writeInt32(_automationState);
    writeComponent(out, _red);
    writeComponent(out, _blue);
    writeComponent(out, _green);
}

void ParameterIsModulatedRequest::appendFields(base::core::StringBuilder& builder) const
{
    PluginParameterRequest::appendFields(builder);
    builder.appendDoubleField("_value", _value);
}

void ParameterIsModulatedRequest::readFields(base::core::InputStream& in)
{
    PluginParameterRequest::readFields(in);
    // The modulation value is the only field after the base fields; executeOnInstance passes it to
    // parameterIsModulated as it was read.
    _value = in.readDouble();
}

void ParameterIsModulatedRequest::writeFields(base::core::OutputStream& out) const
{
    PluginParameterRequest::writeFields(out);
    out.writeDouble(_value);
}

void BeginOrEndTouchParameterFromApplicationRequest::appendFields(
    base::core::StringBuilder& builder) const
{
    PluginParameterRequest::appendFields(builder);
    builder.appendBoolField("_isBegin", _isBegin);
}

void BeginOrEndTouchParameterFromApplicationRequest::readFields(base::core::InputStream& in)
{
    PluginParameterRequest::readFields(in);
    // A single bool follows the base fields; true selects the begin gesture and false the end
    // gesture when the request runs.
    _isBegin = in.readBool();
}

void BeginOrEndTouchParameterFromApplicationRequest::writeFields(
    base::core::OutputStream& out) const
{
    PluginParameterRequest::writeFields(out);
    out.writeBool(_isBegin);
}

void ParameterAdjustedFromApplicationRequest::appendFields(
    base::core::StringBuilder& builder) const
{
    PluginParameterRequest::appendFields(builder);
    builder.appendDoubleField("_newValue", _newValue);
    builder.appendDoubleField("_oldValue", _oldValue);
}

void ParameterAdjustedFromApplicationRequest::readFields(base::core::InputStream& in)
{
    PluginParameterRequest::readFields(in);
    // The new value comes before the old value, matching writeFields; swapping them would record
    // undo steps backwards.
    _newValue = in.readDouble();
    _oldValue = in.readDouble();
}

void ParameterAdjustedFromApplicationRequest::writeFields(base::core::OutputStream& out) const
{
    PluginParameterRequest::writeFields(out);
    out.writeDouble(_newValue);
    out.writeDouble(_oldValue);
}

void ComputeParameterTextFromNormalizedValueRequest::appendFields(
    base::core::StringBuilder& builder) const
{
    PluginParameterRequest::appendFields(builder);
    builder.appendDoubleField("_normalizedValue", _normalizedValue);
}

void ComputeParameterTextFromNormalizedValueRequest::readFields(base::core::InputStream& in)
{
    PluginParameterRequest::readFields(in);
    // A value of -1 read here is kept as is; executeOnParameter treats it as a request for the
    // current value's text.
    _normalizedValue = in.readDouble();
}

void ComputeParameterTextFromNormalizedValueRequest::writeFields(
    base::core::OutputStream& out) const
{
    PluginParameterRequest::writeFields(out);
    out.writeDouble(_normalizedValue);
}

SmartPtr<PluginHostReply> ComputeParameterTextFromNormalizedValueRequest::createReply(
    base::core::InputStream& in) const
{
    // The reply constructor reads its fields from the stream at once. The instance id comes from
    // this request because the reply does not carry it on the wire.
    return SmartPtr<PluginHostReply>(
        new ComputeParameterTextFromNormalizedValueReply(_pluginInstanceId, in));
}

void ComputeParameterNormalizedValueFromTextRequest::appendFields(
    base::core::StringBuilder& builder) const
{
    PluginParameterRequest::appendFields(builder);
    builder.appendStringField("_value", _value);
}

void ComputeParameterNormalizedValueFromTextRequest::readFields(base::core::InputStream& in)
{
    PluginParameterRequest::readFields(in);
    _value = in.readString();
}

void ComputeParameterNormalizedValueFromTextRequest::writeFields(
    base::core::OutputStream& out) const
{
    PluginParameterRequest::writeFields(out);
    out.writeString(_value);
}

SmartPtr<PluginHostReply> ComputeParameterNormalizedValueFromTextRequest::createReply(
    base::core::InputStream& in) const
{
    // As above: the reply takes the instance id from this request and reads the three parameter
    // fields and the double from the stream.
    return SmartPtr<PluginHostReply>(
        new ComputeParameterNormalizedValueFromTextReply(_pluginInstanceId, in));
}

void ParameterRelatedReply::appendFields(base::core::StringBuilder& builder) const
{
    // _instanceId appears in the text form even though write does not send it, so logs show which
    // instance a reply belongs to.
    builder.appendIntField("_instanceId", _instanceId);
    builder.appendIntField("_pluginParamIndex", _pluginParamIndex);
    builder.appendIntField("_paramIndex", _paramIndex);
    // The cast prints ids with the high bit set as large unsigned numbers, for example -1 as
    // 4294967295.
    builder.appendUIntField("_paramId", static_cast<uint32_t>(_paramId));
}

void ParameterRelatedReply::write(base::core::OutputStream& out) const
{
    // _instanceId is left out on purpose. readParameter reads the remaining three fields in this
    // same order.
    out.writeInt32(_pluginParamIndex);
    out.writeInt32(_paramIndex);
    out.writeInt32(_paramId);
}

void ParameterRelatedReply::readParameter(base::core::InputStream& in)
{
    _pluginParamIndex = in.readInt32();
    _paramIndex = in.readInt32();
    _paramId = in.readInt32();
}

ComputeParameterTextFromNormalizedValueReply::ComputeParameterTextFromNormalizedValueReply(
    int32_t instanceId, base::core::InputStream& in)
{
    // The id is set from the caller's request before reading, because the stream starts with the
    // parameter fields.
    _instanceId = instanceId;
    readParameter(in);
    _text = in.readString();
}

void ComputeParameterTextFromNormalizedValueReply::appendFields(
    base::core::StringBuilder& builder) const
{
    ParameterRelatedReply::appendFields(builder);
    builder.appendStringField("_text", _text);
}

void ComputeParameterTextFromNormalizedValueReply::write(base::core::OutputStream& out) const
{
    ParameterRelatedReply::write(out);
    out.writeString(_text);
}

ComputeParameterNormalizedValueFromTextReply::ComputeParameterNormalizedValueFromTextReply(
    int32_t instanceId, base::core::InputStream& in)
{
    _instanceId = instanceId;
    readParameter(in);
    _normalizedValue = in.readDouble();
}

void ComputeParameterNormalizedValueFromTextReply::appendFields(
    base::core::StringBuilder& builder) const
{
    ParameterRelatedReply::appendFields(builder);
    builder.appendDoubleField("_normalizedValue", _normalizedValue);
}

void ComputeParameterNormalizedValueFromTextReply::write(base::core::OutputStream& out) const
{
    ParameterRelatedReply::write(out);
    out.writeDouble(_normalizedValue);
}

// ---- Execution on the host (main thread) ----------------------------------------------------

void SetParameterMappingIndicationRequest::executeOnInstance(PluginInstance& instance)
{
    // The colours go to the instance in red, green, blue order, whatever their order on the wire.
    instance.setParameterMappingIndication(_paramId, _isMapped, _red, _green, _blue, _label,
                                           _description);
}

void SetParameterAutomationIndicationRequest::executeOnInstance(PluginInstance& instance)
{
    instance.setParameterAutomationIndication(_paramId, _automationState, _red, _green, _blue);
}

void ParameterIsModulatedRequest::executeOnInstance(PluginInstance& instance)
{
    // The signed id is reinterpreted as uint32 for the instance, so a negative wire value such as
    // -2 becomes 4294967294.
    instance.parameterIsModulated(static_cast<uint32_t>(_paramId), _value);
}

void ParameterIsNoLongerModulatedRequest::executeOnInstance(PluginInstance& instance)
{
    instance.parameterNoLongerModulated(static_cast<uint32_t>(_paramId));
}

void BeginOrEndTouchParameterFromApplicationRequest::executeOnInstance(PluginInstance& instance)
{
    // The application's own gesture only shapes the undo history's changes.
    if (!instance.hasUndoHistory())
        return;
    // Begin and end each map to one undo-history gesture call; without an undo history the request
    // has no effect.
    if (_isBegin)
        instance.undoHistoryBeginEditGesture();
    else
        instance.undoHistoryEndEditGesture();
}

void ParameterAdjustedFromApplicationRequest::executeOnInstance(PluginInstance& instance)
{
    // The undo step is recorded before the last known value is overwritten. The last known value
    // is updated whether or not an undo history exists.
    const uint32_t id = static_cast<uint32_t>(_paramId);
    if (instance.hasUndoHistory())
        instance.undoHistoryRecordParameterChange(id, _newValue, _oldValue);
    instance.setLastKnownValue(id, _newValue);
}

void ComputeParameterTextFromNormalizedValueRequest::executeOnParameter(
    PluginInstance& instance, PluginParameterInfo& parameter)
{
    // The reply names the parameter three ways, by plug-in index, list index and id, all copied
    // from the resolved PluginParameterInfo.
    SmartPtr<ComputeParameterTextFromNormalizedValueReply> reply(
        new ComputeParameterTextFromNormalizedValueReply);
    reply->_instanceId = instance.getInstanceId();
    reply->_pluginParamIndex = parameter.pluginIndex;
    reply->_paramIndex = parameter.listIndex;
    reply->_paramId = parameter.id;
    // -1 exactly asks for the current value's text.
    reply->_text = _normalizedValue == -1.0
                       ? instance.getCurrentParameterValueText(parameter)
                       : instance.getParameterValueText(parameter, _normalizedValue);
    sendReply(reply);
}

void ComputeParameterNormalizedValueFromTextRequest::executeOnParameter(
    PluginInstance& instance, PluginParameterInfo& parameter)
{
    // The value starts at 0 but is only used once parsing has succeeded.
    double value = 0;
    // Only base::core::Exception is caught. On a parse failure the client gets an error reply
    // instead of a value reply, and the method returns before building one.
    try {
        value = instance.getParameterNormalizedValueFromText(parameter, _value);
    } catch (const base::core::Exception& e) {
        replyWithError("Could not parse normalized value from text", e);
        return;
    }
    SmartPtr<ComputeParameterNormalizedValueFromTextReply> reply(
        new ComputeParameterNormalizedValueFromTextReply);
    reply->_instanceId = instance.getInstanceId();
    reply->_pluginParamIndex = parameter.pluginIndex;
    reply->_paramIndex = parameter.listIndex;
    reply->_paramId = parameter.id;
    // The parsed normalized value goes into the reply exactly as
    // getParameterNormalizedValueFromText returned it.
    reply->_normalizedValue = value;
    sendReply(reply);
}
