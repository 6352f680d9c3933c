#pragma once

// The notifications that report undoable changes of a plug-in's state (a change started, was
// canceled or was made; the plug-in asks for undo or redo) and what a plug-in offers or wants in
// the client's display and project (undo context updates, gain-adjustment metering, a mini curve
// display, whether it is dynamic, its curves, and the project location).
//
// Ownership and threads: as PluginHostNotification.

#include <cstdint>
#include <vector>

#include "base/core/String.h"
#include "protocol/PluginHostNotification.h"

// Base of the notifications that carry one bool _value right after the header, printed as bool.
class SetBoolValueNotification : public PluginHostNotification
{
public:
    void appendFields(base::core::StringBuilder& builder) const override;
    void readFields(base::core::InputStream& in) override;
    void writeFields(base::core::OutputStream& out) const override;

    bool _value = false;

protected:
    SetBoolValueNotification() = default;
    explicit SetBoolValueNotification(bool value) : _value(value) {}
};

// Queued without processing the instance's pending state changes first.
class PluginStartedMakingUndoableChangeNotification : public PluginHostNotification
{
    PLUGINHOST_NOTIFICATION(PluginStartedMakingUndoableChangeNotification)
public:
    PluginStartedMakingUndoableChangeNotification() = default;

    bool processStateChangesFirst() const override { return false; }
};

class PluginCanceledUndoableChangeNotification : public PluginHostNotification
{
    PLUGINHOST_NOTIFICATION(PluginCanceledUndoableChangeNotification)
public:
    PluginCanceledUndoableChangeNotification() = default;
};

// Wire and text: String _changeName, int32 _changeId, int32 _fromChangeId (0 when there was no
// state before); the ids print unsigned.
class PluginMadeUndoableChangeNotification : public PluginHostNotification
{
    PLUGINHOST_NOTIFICATION(PluginMadeUndoableChangeNotification)
public:
    PluginMadeUndoableChangeNotification() = default;
    PluginMadeUndoableChangeNotification(const base::core::String& changeName, int32_t changeId,
                                         int32_t fromChangeId)
        : _changeName(changeName), _changeId(changeId), _fromChangeId(fromChangeId)
    {
    }

    void appendFields(base::core::StringBuilder& builder) const override;
    void readFields(base::core::InputStream& in) override;
    void writeFields(base::core::OutputStream& out) const override;

    base::core::String _changeName;
    int32_t _changeId = 0;
    int32_t _fromChangeId = 0;
};

class RequestUndoNotification : public PluginHostNotification
{
    PLUGINHOST_NOTIFICATION(RequestUndoNotification)
public:
    RequestUndoNotification() = default;
};

class RequestRedoNotification : public PluginHostNotification
{
    PLUGINHOST_NOTIFICATION(RequestRedoNotification)
public:
    RequestRedoNotification() = default;
};

class SetWantsUndoContextUpdatesNotification : public SetBoolValueNotification
{
    PLUGINHOST_NOTIFICATION(SetWantsUndoContextUpdatesNotification)
public:
    SetWantsUndoContextUpdatesNotification() = default;
    explicit SetWantsUndoContextUpdatesNotification(bool wants) : SetBoolValueNotification(wants) {}
};

// The four announcements below carry one bool each, written and read like the value of
// SetBoolValueNotification, but print no field: their text is the class name and "()".

// Wire: bool _hasMetering: the plug-in offers gain-adjustment metering.
class HasGainAdjustmentMeteringNotification : public PluginHostNotification
{
    PLUGINHOST_NOTIFICATION(HasGainAdjustmentMeteringNotification)
public:
    HasGainAdjustmentMeteringNotification() = default;
    explicit HasGainAdjustmentMeteringNotification(bool hasMetering) : _hasMetering(hasMetering) {}

    void readFields(base::core::InputStream& in) override;
    void writeFields(base::core::OutputStream& out) const override;

    bool _hasMetering = false;
};

// Wire: bool _hasDisplay: the plug-in has a mini curve display.
class HasMiniCurveDisplayNotification : public PluginHostNotification
{
    PLUGINHOST_NOTIFICATION(HasMiniCurveDisplayNotification)
public:
    HasMiniCurveDisplayNotification() = default;
    explicit HasMiniCurveDisplayNotification(bool hasDisplay) : _hasDisplay(hasDisplay) {}

    void readFields(base::core::InputStream& in) override;
    void writeFields(base::core::OutputStream& out) const override;

    bool _hasDisplay = false;
};

// Wire: bool _isDynamic: the mini curve display changes on its own.
class MiniCurveDisplayIsDynamicNotification : public PluginHostNotification
{
    PLUGINHOST_NOTIFICATION(MiniCurveDisplayIsDynamicNotification)
public:
    MiniCurveDisplayIsDynamicNotification() = default;
    explicit MiniCurveDisplayIsDynamicNotification(bool isDynamic) : _isDynamic(isDynamic) {}

    void readFields(base::core::InputStream& in) override;
    void writeFields(base::core::OutputStream& out) const override;

    bool _isDynamic = false;
};

// Wire: bool _wantsLocation: the plug-in wants to be told its place in the project.
class SetWantsPluginProjectLocationNotification : public PluginHostNotification
{
    PLUGINHOST_NOTIFICATION(SetWantsPluginProjectLocationNotification)
public:
    SetWantsPluginProjectLocationNotification() = default;
    explicit SetWantsPluginProjectLocationNotification(bool wantsLocation) : _wantsLocation(wantsLocation) {}

    void readFields(base::core::InputStream& in) override;
    void writeFields(base::core::OutputStream& out) const override;

    bool _wantsLocation = false;
};

// One curve of a mini curve display: its kind as the renderer left it, and its points from left
// to right as unsigned 16-bit values (128 per curve from the renderer).
struct MiniCurveDisplayCurve {
    int32_t kind = 0;
    std::vector<uint16_t> values;
};

// Wire: int32 curve count, then per curve int32 kind, int32 value count k and k int16 values.
// Negative counts throw IOException. Prints no field.
class MiniCurveDisplayDataNotification : public PluginHostNotification
{
    PLUGINHOST_NOTIFICATION(MiniCurveDisplayDataNotification)
public:
    MiniCurveDisplayDataNotification() = default;
    explicit MiniCurveDisplayDataNotification(std::vector<MiniCurveDisplayCurve> curves)
        : _curves(std::move(curves))
    {
    }

    void readFields(base::core::InputStream& in) override;
    void writeFields(base::core::OutputStream& out) const override;

    std::vector<MiniCurveDisplayCurve> _curves;
};
