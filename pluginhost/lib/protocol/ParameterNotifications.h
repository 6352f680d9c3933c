#pragma once

// The notifications that carry the state of an instance's parameters to the client: value
// changes and edit gestures, whole-list refreshes, changed names and defaults, hover feedback,
// the parameter context menu, values of parameters outside the instance's list, the host's own
// channel parameters driven by a plug-in, and values set by the plug-in's undo or redo.
//
// A parameter index here is the parameter's list index (its position in the instance's
// parameter list) unless a field says otherwise. _time fields hold wall-clock nanoseconds taken
// when the notification was built.
//
// Ownership and threads: as PluginHostNotification.

#include <cstdint>
#include <optional>
#include <vector>

#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "protocol/PluginHostNotification.h"
#include "protocol/PluginInstanceState.h"

// Base of the notifications about one listed parameter: int32 _parameterIndex right after the
// header, printed as int32.
class ParameterNotification : public PluginHostNotification
{
public:
    void appendFields(base::core::StringBuilder& builder) const override;
    void readFields(base::core::InputStream& in) override;
    void writeFields(base::core::OutputStream& out) const override;

    int32_t _parameterIndex = 0;

protected:
    ParameterNotification() = default;
    explicit ParameterNotification(int32_t parameterIndex) : _parameterIndex(parameterIndex) {}
};

// Base of the notifications about a host channel parameter: int32 _hostParameterId right after
// the header, printed unsigned.
class HostParameterNotification : public PluginHostNotification
{
public:
    void appendFields(base::core::StringBuilder& builder) const override;
    void readFields(base::core::InputStream& in) override;
    void writeFields(base::core::OutputStream& out) const override;

    int32_t _hostParameterId = 0;

protected:
    HostParameterNotification() = default;
    explicit HostParameterNotification(int32_t hostParameterId) : _hostParameterId(hostParameterId)
    {
    }
};

// Wire: the PluginInstanceState form. Prints no field.
class UpdateAllParametersNotification : public PluginHostNotification
{
    PLUGINHOST_NOTIFICATION(UpdateAllParametersNotification)
public:
    UpdateAllParametersNotification() = default;
    explicit UpdateAllParametersNotification(const base::core::SmartPtr<PluginInstanceState>& state)
        : _state(state)
    {
    }

    void readFields(base::core::InputStream& in) override;
    // Without a state the notification writes an empty snapshot.
    void writeFields(base::core::OutputStream& out) const override;

    base::core::SmartPtr<PluginInstanceState> _state;
};

// Wire: an optional int32 (bool presence, then the index only when present). Prints the index in
// double quotes without a hex part, or "(no value)" in double quotes.
class ParameterHoveredNotification : public PluginHostNotification
{
    PLUGINHOST_NOTIFICATION(ParameterHoveredNotification)
public:
    ParameterHoveredNotification() = default;
    explicit ParameterHoveredNotification(std::optional<int32_t> parameterIndex)
        : _parameterIndex(parameterIndex)
    {
    }

    void appendFields(base::core::StringBuilder& builder) const override;
    void readFields(base::core::InputStream& in) override;
    void writeFields(base::core::OutputStream& out) const override;

    // Absent: no parameter is hovered.
    std::optional<int32_t> _parameterIndex;
};

// One record of UpdateParametersNameOrDefaultValueNotification.
// Wire: int32 parameterIndex, String name, String shortName, double defaultNormalizedValue.
struct ParameterNameOrDefaultValue {
    int32_t parameterIndex = 0;
    base::core::String name;
    base::core::String shortName;
    double defaultNormalizedValue = 0;
};

// Wire: int32 count, then the records. A negative count throws IOException. Prints no field.
class UpdateParametersNameOrDefaultValueNotification : public PluginHostNotification
{
    PLUGINHOST_NOTIFICATION(UpdateParametersNameOrDefaultValueNotification)
public:
    void readFields(base::core::InputStream& in) override;
    void writeFields(base::core::OutputStream& out) const override;

    std::vector<ParameterNameOrDefaultValue> _parameters;
};

// Wire and text after _parameterIndex: double _parameterValue, int64 _time.
class UpdateParameterNotification : public ParameterNotification
{
    PLUGINHOST_NOTIFICATION(UpdateParameterNotification)
public:
    UpdateParameterNotification() = default;
    UpdateParameterNotification(int32_t parameterIndex, double parameterValue, int64_t time)
        : ParameterNotification(parameterIndex), _parameterValue(parameterValue), _time(time)
    {
    }

    void appendFields(base::core::StringBuilder& builder) const override;
    void readFields(base::core::InputStream& in) override;
    void writeFields(base::core::OutputStream& out) const override;

    double _parameterValue = 0;
    int64_t _time = 0;
};

// Wire and text after _parameterIndex: bool _isBegin, int64 _time.
class BeginOrEndEditParameterNotification : public ParameterNotification
{
    PLUGINHOST_NOTIFICATION(BeginOrEndEditParameterNotification)
public:
    BeginOrEndEditParameterNotification() = default;
    BeginOrEndEditParameterNotification(int32_t parameterIndex, bool isBegin, int64_t time)
        : ParameterNotification(parameterIndex), _isBegin(isBegin), _time(time)
    {
    }

    void appendFields(base::core::StringBuilder& builder) const override;
    void readFields(base::core::InputStream& in) override;
    void writeFields(base::core::OutputStream& out) const override;

    bool _isBegin = false;
    int64_t _time = 0;
};

// Wire and text after _parameterIndex: bool _clearModulations, bool _clearAutomations.
class ClearParameterReferencesNotification : public ParameterNotification
{
    PLUGINHOST_NOTIFICATION(ClearParameterReferencesNotification)
public:
    ClearParameterReferencesNotification() = default;
    ClearParameterReferencesNotification(int32_t parameterIndex, bool clearModulations,
                                         bool clearAutomations)
        : ParameterNotification(parameterIndex),
          _clearModulations(clearModulations),
          _clearAutomations(clearAutomations)
    {
    }

    void appendFields(base::core::StringBuilder& builder) const override;
    void readFields(base::core::InputStream& in) override;
    void writeFields(base::core::OutputStream& out) const override;

    bool _clearModulations = false;
    bool _clearAutomations = false;
};

// Only _parameterIndex. The sending thread then waits for the client's answer, so queueing this
// notification sends the whole queue at once.
class CreateParameterContextMenuNotification : public ParameterNotification
{
    PLUGINHOST_NOTIFICATION(CreateParameterContextMenuNotification)
public:
    CreateParameterContextMenuNotification() = default;
    explicit CreateParameterContextMenuNotification(int32_t parameterIndex)
        : ParameterNotification(parameterIndex)
    {
    }

    bool flushImmediately() const override { return true; }
};

// Wire and text after _parameterIndex: int32 _screenX, _screenY.
class ShowParameterContextMenuNotification : public ParameterNotification
{
    PLUGINHOST_NOTIFICATION(ShowParameterContextMenuNotification)
public:
    ShowParameterContextMenuNotification() = default;
    ShowParameterContextMenuNotification(int32_t parameterIndex, int32_t screenX, int32_t screenY)
        : ParameterNotification(parameterIndex), _screenX(screenX), _screenY(screenY)
    {
    }

    void appendFields(base::core::StringBuilder& builder) const override;
    void readFields(base::core::InputStream& in) override;
    void writeFields(base::core::OutputStream& out) const override;

    int32_t _screenX = 0;
    int32_t _screenY = 0;
};

// Wire and text after _parameterIndex: int32 _actionId (the chosen entry the host contributed).
class InvokeParameterMenuItemActionNotification : public ParameterNotification
{
    PLUGINHOST_NOTIFICATION(InvokeParameterMenuItemActionNotification)
public:
    InvokeParameterMenuItemActionNotification() = default;
    InvokeParameterMenuItemActionNotification(int32_t parameterIndex, int32_t actionId)
        : ParameterNotification(parameterIndex), _actionId(actionId)
    {
    }

    void appendFields(base::core::StringBuilder& builder) const override;
    void readFields(base::core::InputStream& in) override;
    void writeFields(base::core::OutputStream& out) const override;

    int32_t _actionId = 0;
};

// Wire and text: int32 _pluginParameterIndex (the plug-in's own index), float _normalizedValue
// (4 bytes on the wire and in the object).
class UpdateNotAutomatableParameterValueNotification : public PluginHostNotification
{
    PLUGINHOST_NOTIFICATION(UpdateNotAutomatableParameterValueNotification)
public:
    UpdateNotAutomatableParameterValueNotification() = default;
    UpdateNotAutomatableParameterValueNotification(int32_t pluginParameterIndex,
                                                   float normalizedValue)
        : _pluginParameterIndex(pluginParameterIndex), _normalizedValue(normalizedValue)
    {
    }

    void appendFields(base::core::StringBuilder& builder) const override;
    void readFields(base::core::InputStream& in) override;
    void writeFields(base::core::OutputStream& out) const override;

    int32_t _pluginParameterIndex = 0;
    float _normalizedValue = 0;
};

// Wire and text after _hostParameterId: double _parameterValue, int64 _time.
class UpdateHostParameterNotification : public HostParameterNotification
{
    PLUGINHOST_NOTIFICATION(UpdateHostParameterNotification)
public:
    UpdateHostParameterNotification() = default;
    UpdateHostParameterNotification(int32_t hostParameterId, double parameterValue, int64_t time)
        : HostParameterNotification(hostParameterId), _parameterValue(parameterValue), _time(time)
    {
    }

    void appendFields(base::core::StringBuilder& builder) const override;
    void readFields(base::core::InputStream& in) override;
    void writeFields(base::core::OutputStream& out) const override;

    double _parameterValue = 0;
    int64_t _time = 0;
};

// Wire and text after _hostParameterId: bool _isBegin, int64 _time.
class BeginOrEndEditHostParameterNotification : public HostParameterNotification
{
    PLUGINHOST_NOTIFICATION(BeginOrEndEditHostParameterNotification)
public:
    BeginOrEndEditHostParameterNotification() = default;
    BeginOrEndEditHostParameterNotification(int32_t hostParameterId, bool isBegin, int64_t time)
        : HostParameterNotification(hostParameterId), _isBegin(isBegin), _time(time)
    {
    }

    void appendFields(base::core::StringBuilder& builder) const override;
    void readFields(base::core::InputStream& in) override;
    void writeFields(base::core::OutputStream& out) const override;

    bool _isBegin = false;
    int64_t _time = 0;
};

// Wire and text after _parameterIndex: double _value.
class UpdateParameterValueDueToUndoOrRedoNotification : public ParameterNotification
{
    PLUGINHOST_NOTIFICATION(UpdateParameterValueDueToUndoOrRedoNotification)
public:
    UpdateParameterValueDueToUndoOrRedoNotification() = default;
    UpdateParameterValueDueToUndoOrRedoNotification(int32_t parameterIndex, double value)
        : ParameterNotification(parameterIndex), _value(value)
    {
    }

    void appendFields(base::core::StringBuilder& builder) const override;
    void readFields(base::core::InputStream& in) override;
    void writeFields(base::core::OutputStream& out) const override;

    double _value = 0;
};
