/*
 * Prints, reads and writes the fields of the undo and display notifications declared in the
 * matching header. Each readFields consumes fields in exactly the order its writeFields produces
 * them, so the two must change together or every later field in the stream shifts. The four
 * single-bool announcements and the mini curve data define only read and write here, so their text
 * shows no field. SetBoolValueNotification's three methods serve every subclass that keeps its
 * _value.
 */
#include "protocol/UndoAndDisplayNotifications.h"

#include "base/core/InputStream.h"
#include "base/core/OutputStream.h"
#include "base/core/StringBuilder.h"
#include "protocol/WireCounts.h"

// Subclasses such as SetWantsUndoContextUpdatesNotification inherit this and print their one flag
// under the name _value.
void SetBoolValueNotification::appendFields(base::core::StringBuilder& builder) const
{
    builder.appendBoolField("_value", _value);
}

void SetBoolValueNotification::readFields(base::core::InputStream& in)
{
    _value = in.readBool();
}

void SetBoolValueNotification::writeFields(base::core::OutputStream& out) const
{
    out.writeBool(_value);
}

void PluginMadeUndoableChangeNotification::appendFields(base::core::StringBuilder& builder) const
{
    builder.appendStringField("_changeName", _changeName);
    // The ids are cast to uint32 for printing, so a change id of -1 appears as 4294967295.
    builder.appendUIntField("_changeId", static_cast<uint32_t>(_changeId));
    builder.appendUIntField("_fromChangeId", static_cast<uint32_t>(_fromChangeId));
}

// The order is name, change id, from-change id, the same order writeFields uses.
void PluginMadeUndoableChangeNotification::readFields(base::core::InputStream& in)
{
    _changeName = in.readString();
    _changeId = in.readInt32();
    _fromChangeId = in.readInt32();
}

void PluginMadeUndoableChangeNotification::writeFields(base::core::OutputStream& out) const
{
    out.writeString(_changeName);
    out.writeInt32(_changeId);
    out.writeInt32(_fromChangeId);
}

void HasGainAdjustmentMeteringNotification::readFields(base::core::InputStream& in)
{
    _hasMetering = in.readBool();
}

void HasGainAdjustmentMeteringNotification::writeFields(base::core::OutputStream& out) const
{
    out.writeBool(_hasMetering);
}

void HasMiniCurveDisplayNotification::readFields(base::core::InputStream& in)
{
    _hasDisplay = in.readBool();
}

void HasMiniCurveDisplayNotification::writeFields(base::core::OutputStream& out) const
{
    out.writeBool(_hasDisplay);
}

void MiniCurveDisplayIsDynamicNotification::readFields(base::core::InputStream& in)
{
    _isDynamic = in.readBool();
}

void MiniCurveDisplayIsDynamicNotification::writeFields(base::core::OutputStream& out) const
{
    out.writeBool(_isDynamic);
}

void SetWantsPluginProjectLocationNotification::readFields(base::core::InputStream& in)
{
    _wantsLocation = in.readBool();
}

void SetWantsPluginProjectLocationNotification::writeFields(base::core::OutputStream& out) const
{
    out.writeBool(_wantsLocation);
}

void MiniCurveDisplayDataNotification::readFields(base::core::InputStream& in)
{
    // readCount32 checks the curve count before it bounds the loop.
    int32_t curveCount = protocol_wire::readCount32(in, "mini curve");
    for (int32_t i = 0; i < curveCount; ++i) {
        MiniCurveDisplayCurve curve;
        curve.kind = in.readInt32();
        // Each curve carries its own value count, read after its kind, so curves of different
        // lengths can travel in one notification.
        int32_t valueCount = protocol_wire::readCount32(in, "mini curve value");
        for (int32_t j = 0; j < valueCount; ++j)
            curve.values.push_back(static_cast<uint16_t>(in.readInt16()));
        _curves.push_back(std::move(curve));
    }
}

void MiniCurveDisplayDataNotification::writeFields(base::core::OutputStream& out) const
{
    // Sizes are narrowed to int32 to match the counts that readFields reads.
    out.writeInt32(static_cast<int32_t>(_curves.size()));
    for (const auto& curve : _curves) {
        out.writeInt32(curve.kind);
        out.writeInt32(static_cast<int32_t>(curve.values.size()));
        // Each point is reinterpreted as int16, the mirror of the cast in readFields, so 40000
        // goes out as -25536.
        for (uint16_t value : curve.values)
            out.writeInt16(static_cast<int16_t>(value));
    }
}
