#pragma once

// The notifications about a plug-in instance as a whole: its editor window (moved, sized, raised,
// closed), a modified state, restart and process requests, an already applied realtime mode, its
// channel access flags, misbehaviour reports, transport and mixer requests of the plug-in, the
// caps-lock state and the plug-in's voice counts. TransportActionRequest and PluginProcessRequest
// are notifications despite their names.
//
// Ownership and threads: as PluginHostNotification.

#include <cstdint>

#include "base/core/String.h"
#include "protocol/PluginHostNotification.h"

// Base of the notifications that carry one int32 _value right after the header, printed as
// int32.
class SetInt32ValueNotification : public PluginHostNotification
{
public:
    void appendFields(base::core::StringBuilder& builder) const override;
    void readFields(base::core::InputStream& in) override;
    void writeFields(base::core::OutputStream& out) const override;

    int32_t _value = 0;

protected:
    SetInt32ValueNotification() = default;
    explicit SetInt32ValueNotification(int32_t value) : _value(value) {}
};

// Wire and text: int32 _x, _y (the new position, physical pixels when the host is DPI-aware).
class PluginWindowMovedNotification : public PluginHostNotification
{
    PLUGINHOST_NOTIFICATION(PluginWindowMovedNotification)
public:
    PluginWindowMovedNotification() = default;
    PluginWindowMovedNotification(int32_t x, int32_t y) : _x(x), _y(y) {}

    void appendFields(base::core::StringBuilder& builder) const override;
    void readFields(base::core::InputStream& in) override;
    void writeFields(base::core::OutputStream& out) const override;

    int32_t _x = 0;
    int32_t _y = 0;
};

// Wire and text: int32 _width, _height, bool _wasResizedByUser.
class PluginWindowSizedNotification : public PluginHostNotification
{
    PLUGINHOST_NOTIFICATION(PluginWindowSizedNotification)
public:
    PluginWindowSizedNotification() = default;
    PluginWindowSizedNotification(int32_t width, int32_t height, bool wasResizedByUser)
        : _width(width), _height(height), _wasResizedByUser(wasResizedByUser)
    {
    }

    void appendFields(base::core::StringBuilder& builder) const override;
    void readFields(base::core::InputStream& in) override;
    void writeFields(base::core::OutputStream& out) const override;

    int32_t _width = 0;
    int32_t _height = 0;
    bool _wasResizedByUser = false;
};

class PluginWindowRaisedByUserNotification : public PluginHostNotification
{
    PLUGINHOST_NOTIFICATION(PluginWindowRaisedByUserNotification)
public:
    PluginWindowRaisedByUserNotification() = default;
};

class PluginWindowClosedNotification : public PluginHostNotification
{
    PLUGINHOST_NOTIFICATION(PluginWindowClosedNotification)
public:
    PluginWindowClosedNotification() = default;
};

class PluginModifiedNotification : public PluginHostNotification
{
    PLUGINHOST_NOTIFICATION(PluginModifiedNotification)
public:
    PluginModifiedNotification() = default;
};

// Wire and text: bool _skipFades (true when a realtime mode change asks for the restart).
class RequestRestartProcessingNotification : public PluginHostNotification
{
    PLUGINHOST_NOTIFICATION(RequestRestartProcessingNotification)
public:
    RequestRestartProcessingNotification() = default;
    explicit RequestRestartProcessingNotification(bool skipFades) : _skipFades(skipFades) {}

    void appendFields(base::core::StringBuilder& builder) const override;
    void readFields(base::core::InputStream& in) override;
    void writeFields(base::core::OutputStream& out) const override;

    bool _skipFades = false;
};

class PluginRealtimeAppliedNotification : public PluginHostNotification
{
    PLUGINHOST_NOTIFICATION(PluginRealtimeAppliedNotification)
public:
    PluginRealtimeAppliedNotification() = default;
};

class SetChannelAccessFlagsNotification : public SetInt32ValueNotification
{
    PLUGINHOST_NOTIFICATION(SetChannelAccessFlagsNotification)
public:
    SetChannelAccessFlagsNotification() = default;
    explicit SetChannelAccessFlagsNotification(int32_t flags) : SetInt32ValueNotification(flags) {}
};

// Wire and text: String _reason.
class PluginMisbehavingNotification : public PluginHostNotification
{
    PLUGINHOST_NOTIFICATION(PluginMisbehavingNotification)
public:
    PluginMisbehavingNotification() = default;
    explicit PluginMisbehavingNotification(const base::core::String& reason) : _reason(reason) {}

    void appendFields(base::core::StringBuilder& builder) const override;
    void readFields(base::core::InputStream& in) override;
    void writeFields(base::core::OutputStream& out) const override;

    base::core::String _reason;
};

class SelectMixerChannerNotification : public PluginHostNotification
{
    PLUGINHOST_NOTIFICATION(SelectMixerChannerNotification)
public:
    SelectMixerChannerNotification() = default;
};

// Wire: int32 _action (0 start, 1 stop, 2 continue, 3 pause, 4 toggle play, 5 toggle loop,
// 6 enable loop, 7 disable loop, 8 enable record, 9 disable record, 10 toggle record). Printed
// under the label "(int)_action".
class TransportActionRequest : public PluginHostNotification
{
    PLUGINHOST_NOTIFICATION(TransportActionRequest)
public:
    TransportActionRequest() = default;
    explicit TransportActionRequest(int32_t action) : _action(action) {}

    void appendFields(base::core::StringBuilder& builder) const override;
    void readFields(base::core::InputStream& in) override;
    void writeFields(base::core::OutputStream& out) const override;

    int32_t _action = 0;
};

class PluginProcessRequest : public PluginHostNotification
{
    PLUGINHOST_NOTIFICATION(PluginProcessRequest)
public:
    PluginProcessRequest() = default;
};

// Wire and text: bool _isOn.
class CapsLockStateChangedNotification : public PluginHostNotification
{
    PLUGINHOST_NOTIFICATION(CapsLockStateChangedNotification)
public:
    CapsLockStateChangedNotification() = default;
    explicit CapsLockStateChangedNotification(bool isOn) : _isOn(isOn) {}

    void appendFields(base::core::StringBuilder& builder) const override;
    void readFields(base::core::InputStream& in) override;
    void writeFields(base::core::OutputStream& out) const override;

    bool _isOn = false;
};

// Wire: int32 _voiceCount, _voiceCapacity, bool _supportsOverlappingNotes. The counts print
// unsigned.
class PluginVoiceInfoNotification : public PluginHostNotification
{
    PLUGINHOST_NOTIFICATION(PluginVoiceInfoNotification)
public:
    PluginVoiceInfoNotification() = default;
    PluginVoiceInfoNotification(uint32_t voiceCount, uint32_t voiceCapacity,
                                bool supportsOverlappingNotes)
        : _voiceCount(voiceCount),
          _voiceCapacity(voiceCapacity),
          _supportsOverlappingNotes(supportsOverlappingNotes)
    {
    }

    void appendFields(base::core::StringBuilder& builder) const override;
    void readFields(base::core::InputStream& in) override;
    void writeFields(base::core::OutputStream& out) const override;

    uint32_t _voiceCount = 0;
    uint32_t _voiceCapacity = 0;
    bool _supportsOverlappingNotes = false;
};
