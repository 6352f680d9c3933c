/*
 * Prints, reads and writes the fields of the window, processing and instance-status notifications,
 * of their shared int32-valued base, and of TransportActionRequest. Every class follows one
 * pattern: appendFields prints each field under its member name, and readFields consumes the
 * fields in exactly the order writeFields produces them. Changing one of the two without the other
 * misreads every later field in the stream.
 */
#include "protocol/WindowAndInstanceNotifications.h"

#include "base/core/InputStream.h"
#include "base/core/OutputStream.h"
#include "base/core/StringBuilder.h"

// This is the base for notifications that carry one int32 after the header. It prints signed,
// unlike the unsigned voice counts below.
void SetInt32ValueNotification::appendFields(base::core::StringBuilder& builder) const
{
    builder.appendIntField("_value", _value);
}

void SetInt32ValueNotification::readFields(base::core::InputStream& in)
{
    _value = in.readInt32();
}

void SetInt32ValueNotification::writeFields(base::core::OutputStream& out) const
{
    out.writeInt32(_value);
}

// The position is two int32 values, x before y, in both directions.
void PluginWindowMovedNotification::appendFields(base::core::StringBuilder& builder) const
{
    builder.appendIntField("_x", _x);
    builder.appendIntField("_y", _y);
}

void PluginWindowMovedNotification::readFields(base::core::InputStream& in)
{
    _x = in.readInt32();
    _y = in.readInt32();
}

void PluginWindowMovedNotification::writeFields(base::core::OutputStream& out) const
{
    out.writeInt32(_x);
    out.writeInt32(_y);
}

// Width, height, then the user-resize flag, in that order on both ends.
void PluginWindowSizedNotification::appendFields(base::core::StringBuilder& builder) const
{
    builder.appendIntField("_width", _width);
    builder.appendIntField("_height", _height);
    builder.appendBoolField("_wasResizedByUser", _wasResizedByUser);
}

void PluginWindowSizedNotification::readFields(base::core::InputStream& in)
{
    _width = in.readInt32();
    _height = in.readInt32();
    _wasResizedByUser = in.readBool();
}

void PluginWindowSizedNotification::writeFields(base::core::OutputStream& out) const
{
    out.writeInt32(_width);
    out.writeInt32(_height);
    out.writeBool(_wasResizedByUser);
}

// The only field is one bool, _skipFades.
void RequestRestartProcessingNotification::appendFields(base::core::StringBuilder& builder) const
{
    builder.appendBoolField("_skipFades", _skipFades);
}

void RequestRestartProcessingNotification::readFields(base::core::InputStream& in)
{
    _skipFades = in.readBool();
}

void RequestRestartProcessingNotification::writeFields(base::core::OutputStream& out) const
{
    out.writeBool(_skipFades);
}

void PluginMisbehavingNotification::appendFields(base::core::StringBuilder& builder) const
{
    builder.appendStringField("_reason", _reason);
}

void PluginMisbehavingNotification::readFields(base::core::InputStream& in)
{
    _reason = in.readString();
}

void PluginMisbehavingNotification::writeFields(base::core::OutputStream& out) const
{
    out.writeString(_reason);
}

// The action is an int32 on the wire and is printed under the label (int)_action, so the text
// shows its numeric value.
void TransportActionRequest::appendFields(base::core::StringBuilder& builder) const
{
    builder.appendIntField("(int)_action", _action);
}

void TransportActionRequest::readFields(base::core::InputStream& in)
{
    _action = in.readInt32();
}

void TransportActionRequest::writeFields(base::core::OutputStream& out) const
{
    out.writeInt32(_action);
}

void CapsLockStateChangedNotification::appendFields(base::core::StringBuilder& builder) const
{
    builder.appendBoolField("_isOn", _isOn);
}

void CapsLockStateChangedNotification::readFields(base::core::InputStream& in)
{
    _isOn = in.readBool();
}

void CapsLockStateChangedNotification::writeFields(base::core::OutputStream& out) const
{
    out.writeBool(_isOn);
}

// Both counts print unsigned, so values above 2147483647 show as stored and not as negative
// numbers.
void PluginVoiceInfoNotification::appendFields(base::core::StringBuilder& builder) const
{
    builder.appendUIntField("_voiceCount", _voiceCount);
    builder.appendUIntField("_voiceCapacity", _voiceCapacity);
    builder.appendBoolField("_supportsOverlappingNotes", _supportsOverlappingNotes);
}

void PluginVoiceInfoNotification::readFields(base::core::InputStream& in)
{
    // The uint32 counts travel as int32 and the casts undo each other: 3000000000 is written as
    // -1294967296 and read back as 3000000000.
    _voiceCount = static_cast<uint32_t>(in.readInt32());
    _voiceCapacity = static_cast<uint32_t>(in.readInt32());
    _supportsOverlappingNotes = in.readBool();
}

void PluginVoiceInfoNotification::writeFields(base::core::OutputStream& out) const
{
    // This mirrors the read casts, and the bool follows both counts.
    out.writeInt32(static_cast<int32_t>(_voiceCount));
    out.writeInt32(static_cast<int32_t>(_voiceCapacity));
    out.writeBool(_supportsOverlappingNotes);
}
