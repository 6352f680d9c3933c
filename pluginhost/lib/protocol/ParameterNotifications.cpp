/*
 * Encodes, decodes and prints the parameter notifications. Notifications about instance parameters
 * share ParameterNotification's index, and those about host parameters share
 * HostParameterNotification's id. Each subclass calls its base first in appendFields, readFields
 * and writeFields, so the base field always precedes its own. Every readFields must consume
 * exactly what the matching writeFields produced, in the same order and widths, or every later
 * field and message on the stream is misread.
 */
#include "protocol/ParameterNotifications.h"

#include "base/core/InputStream.h"
#include "base/core/OutputStream.h"
#include "base/core/StringBuilder.h"
#include "protocol/WireCounts.h"

void ParameterNotification::appendFields(base::core::StringBuilder& builder) const
{
    builder.appendIntField("_parameterIndex", _parameterIndex);
}

void ParameterNotification::readFields(base::core::InputStream& in)
{
    _parameterIndex = in.readInt32();
}

void ParameterNotification::writeFields(base::core::OutputStream& out) const
{
    out.writeInt32(_parameterIndex);
}

void HostParameterNotification::appendFields(base::core::StringBuilder& builder) const
{
    // Printed unsigned, so an id written as -1 shows as 4294967295; the wire keeps the signed
    // int32.
    builder.appendUIntField("_hostParameterId", static_cast<uint32_t>(_hostParameterId));
}

void HostParameterNotification::readFields(base::core::InputStream& in)
{
    _hostParameterId = in.readInt32();
}

void HostParameterNotification::writeFields(base::core::OutputStream& out) const
{
    out.writeInt32(_hostParameterId);
}

void UpdateAllParametersNotification::readFields(base::core::InputStream& in)
{
    // Replaces any earlier snapshot with a freshly read one.
    _state = new PluginInstanceState(in);
}

void UpdateAllParametersNotification::writeFields(base::core::OutputStream& out) const
{
    // A missing snapshot is written as an empty PluginInstanceState, because the reader always
    // reads one and would otherwise fall out of step.
    if (_state)
        _state->write(out);
    else
        PluginInstanceState().write(out);
}

void ParameterHoveredNotification::appendFields(base::core::StringBuilder& builder) const
{
    // Printed by hand because the index is optional: a quoted number such as "7", or the quoted
    // text (no value) when absent.
    builder.appendFieldName("_parameterIndex");
    builder << "\"";
    if (_parameterIndex)
        builder.appendInt(*_parameterIndex);
    else
        builder << "(no value)";
    builder << "\"";
}

void ParameterHoveredNotification::readFields(base::core::InputStream& in)
{
    // The layout comes from writeFields: a presence bool, then the int32 only when the index is
    // present.
    auto index = in.readOptionalInt32();
    if (index)
        _parameterIndex = *index;
    else
        _parameterIndex.reset();
}

void ParameterHoveredNotification::writeFields(base::core::OutputStream& out) const
{
    // The presence flag comes first; an absent index writes nothing after it.
    out.writeBool(_parameterIndex.has_value());
    if (_parameterIndex)
        out.writeInt32(*_parameterIndex);
}

void UpdateParametersNameOrDefaultValueNotification::readFields(base::core::InputStream& in)
{
    // Records are appended to whatever _parameters already holds; each record is four fields, read
    // in the order writeFields uses.
    int32_t count = protocol_wire::readCount32(in, "parameter name record");
    for (int32_t i = 0; i < count; ++i) {
        ParameterNameOrDefaultValue record;
        record.parameterIndex = in.readInt32();
        record.name = in.readString();
        record.shortName = in.readString();
        record.defaultNormalizedValue = in.readDouble();
        _parameters.push_back(record);
    }
}

void UpdateParametersNameOrDefaultValueNotification::writeFields(
    base::core::OutputStream& out) const
{
    // The vector size is narrowed to int32 for the count, followed per record by index, name,
    // short name and default value.
    out.writeInt32(static_cast<int32_t>(_parameters.size()));
    for (const auto& record : _parameters) {
        out.writeInt32(record.parameterIndex);
        out.writeString(record.name);
        out.writeString(record.shortName);
        out.writeDouble(record.defaultNormalizedValue);
    }
}

void UpdateParameterNotification::appendFields(base::core::StringBuilder& builder) const
{
    ParameterNotification::appendFields(builder);
    builder.appendDoubleField("_parameterValue", _parameterValue);
    builder.appendInt64Field("_time", _time);
}

void UpdateParameterNotification::readFields(base::core::InputStream& in)
{
    ParameterNotification::readFields(in);
    _parameterValue = in.readDouble();
    _time = in.readInt64();
}

void UpdateParameterNotification::writeFields(base::core::OutputStream& out) const
{
    ParameterNotification::writeFields(out);
    out.writeDouble(_parameterValue);
    out.writeInt64(_time);
}

void BeginOrEndEditParameterNotification::appendFields(base::core::StringBuilder& builder) const
{
    ParameterNotification::appendFields(builder);
    builder.appendBoolField("_isBegin", _isBegin);
    builder.appendInt64Field("_time", _time);
}

void BeginOrEndEditParameterNotification::readFields(base::core::InputStream& in)
{
    ParameterNotification::readFields(in);
    _isBegin = in.readBool();
    _time = in.readInt64();
}

void BeginOrEndEditParameterNotification::writeFields(base::core::OutputStream& out) const
{
    ParameterNotification::writeFields(out);
    out.writeBool(_isBegin);
    out.writeInt64(_time);
}

void ClearParameterReferencesNotification::appendFields(base::core::StringBuilder& builder) const
{
    ParameterNotification::appendFields(builder);
    builder.appendBoolField("_clearModulations", _clearModulations);
    builder.appendBoolField("_clearAutomations", _clearAutomations);
}

void ClearParameterReferencesNotification::readFields(base::core::InputStream& in)
{
    ParameterNotification::readFields(in);
    // Modulations come before automations, as in writeFields and appendFields.
    _clearModulations = in.readBool();
    _clearAutomations = in.readBool();
}

void ClearParameterReferencesNotification::writeFields(base::core::OutputStream& out) const
{
    ParameterNotification::writeFields(out);
    out.writeBool(_clearModulations);
    out.writeBool(_clearAutomations);
}

void ShowParameterContextMenuNotification::appendFields(base::core::StringBuilder& builder) const
{
    ParameterNotification::appendFields(builder);
    builder.appendIntField("_screenX", _screenX);
    builder.appendIntField("_screenY", _screenY);
}

void ShowParameterContextMenuNotification::readFields(base::core::InputStream& in)
{
    ParameterNotification::readFields(in);
    _screenX = in.readInt32();
    _screenY = in.readInt32();
}

void ShowParameterContextMenuNotification::writeFields(base::core::OutputStream& out) const
{
    ParameterNotification::writeFields(out);
    out.writeInt32(_screenX);
    out.writeInt32(_screenY);
}

void InvokeParameterMenuItemActionNotification::appendFields(
    base::core::StringBuilder& builder) const
{
    ParameterNotification::appendFields(builder);
    builder.appendIntField("_actionId", _actionId);
}

void InvokeParameterMenuItemActionNotification::readFields(base::core::InputStream& in)
{
    ParameterNotification::readFields(in);
    _actionId = in.readInt32();
}

void InvokeParameterMenuItemActionNotification::writeFields(base::core::OutputStream& out) const
{
    ParameterNotification::writeFields(out);
    out.writeInt32(_actionId);
}

void UpdateNotAutomatableParameterValueNotification::appendFields(
    base::core::StringBuilder& builder) const
{
    // Carries its own _pluginParameterIndex and makes no base-class call here, so its field layout
    // is only what these three methods show.
    builder.appendIntField("_pluginParameterIndex", _pluginParameterIndex);
    builder.appendDoubleField("_normalizedValue", _normalizedValue);
}

void UpdateNotAutomatableParameterValueNotification::readFields(base::core::InputStream& in)
{
    _pluginParameterIndex = in.readInt32();
    // The value travels as a 32-bit float, unlike the doubles elsewhere in this file, so extra
    // precision is lost: 0.1 arrives as about 0.100000001.
    _normalizedValue = in.readFloat();
}

void UpdateNotAutomatableParameterValueNotification::writeFields(
    base::core::OutputStream& out) const
{
    out.writeInt32(_pluginParameterIndex);
    out.writeFloat(_normalizedValue);
}

void UpdateHostParameterNotification::appendFields(base::core::StringBuilder& builder) const
{
    // The host id comes first, then value and time, matching the layout of
    // UpdateParameterNotification after its index.
    HostParameterNotification::appendFields(builder);
    builder.appendDoubleField("_parameterValue", _parameterValue);
    builder.appendInt64Field("_time", _time);
}

void UpdateHostParameterNotification::readFields(base::core::InputStream& in)
{
    HostParameterNotification::readFields(in);
    _parameterValue = in.readDouble();
    _time = in.readInt64();
}

void UpdateHostParameterNotification::writeFields(base::core::OutputStream& out) const
{
    HostParameterNotification::writeFields(out);
    out.writeDouble(_parameterValue);
    out.writeInt64(_time);
}

void BeginOrEndEditHostParameterNotification::appendFields(
    base::core::StringBuilder& builder) const
{
    HostParameterNotification::appendFields(builder);
    builder.appendBoolField("_isBegin", _isBegin);
    builder.appendInt64Field("_time", _time);
}

void BeginOrEndEditHostParameterNotification::readFields(base::core::InputStream& in)
{
    HostParameterNotification::readFields(in);
    _isBegin = in.readBool();
    _time = in.readInt64();
}

void BeginOrEndEditHostParameterNotification::writeFields(base::core::OutputStream& out) const
{
    HostParameterNotification::writeFields(out);
    out.writeBool(_isBegin);
    out.writeInt64(_time);
}

void UpdateParameterValueDueToUndoOrRedoNotification::appendFields(
    base::core::StringBuilder& builder) const
{
    ParameterNotification::appendFields(builder);
    builder.appendDoubleField("_value", _value);
}

void UpdateParameterValueDueToUndoOrRedoNotification::readFields(base::core::InputStream& in)
{
    ParameterNotification::readFields(in);
    // Only the value follows the index; unlike UpdateParameterNotification, there is no time
    // field.
    _value = in.readDouble();
}

void UpdateParameterValueDueToUndoOrRedoNotification::writeFields(
    base::core::OutputStream& out) const
{
    ParameterNotification::writeFields(out);
    out.writeDouble(_value);
}
