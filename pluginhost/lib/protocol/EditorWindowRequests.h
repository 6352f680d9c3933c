#pragma once

// The requests that open, show, hide, retitle and close a plug-in's editor, and the two that tell
// the host that the application's window was activated or deactivated: OpenGUIRequest,
// SetWindowTitleRequest, CloseGUIRequest, ShowGUIRequest, HideGUIRequest, ActivateAppGUIRequest,
// DeactivateAppGUIRequest. None awaits a reply; what happens to the window later comes back as
// notifications.
//
// Ownership and threads: as PluginHostRequest.

#include <cstdint>

#include "base/core/String.h"
#include "protocol/PluginInstanceRequest.h"

// Wire after _pluginInstanceId: int64 _parentWindowHandle, String _windowTitle, bool
// _isWindowPositionKnown, [int32 _x, _y only when it is true], bool _isWindowSizeKnown,
// [int32 _width, _height only when it is true], double _displayScalingFactor, int32 _displayX,
// _displayY, _displayWidth, _displayHeight. When a flag is false the reader leaves position 0, 0
// and size -1, -1. The text form prints every field, whatever the flags.
class OpenGUIRequest : public PluginInstanceRequest
{
    PLUGINHOST_REQUEST(OpenGUIRequest, PluginInstanceRequest)
public:
    void appendFields(base::core::StringBuilder& builder) const override;
    void readFields(base::core::InputStream& in) override;
    void writeFields(base::core::OutputStream& out) const override;
    // Main thread: opens the host window around an embedded editor, or the plug-in's floating
    // window owned by _parentWindowHandle. Nothing is answered; failures are logged.
    void executeOnInstance(PluginInstance& instance) override;

    // Native handle of the client's window that becomes the editor's parent or owner.
    int64_t _parentWindowHandle = 0;
    base::core::String _windowTitle;
    bool _isWindowPositionKnown = false;
    int32_t _x = 0;
    int32_t _y = 0;
    bool _isWindowSizeKnown = false;
    int32_t _width = -1;
    int32_t _height = -1;
    double _displayScalingFactor = 0;
    int32_t _displayX = 0;
    int32_t _displayY = 0;
    int32_t _displayWidth = 0;
    int32_t _displayHeight = 0;
};

class SetWindowTitleRequest : public SetPluginStringValueRequest
{
    PLUGINHOST_REQUEST(SetWindowTitleRequest, SetPluginStringValueRequest)
public:
    // Main thread: the editor window's title; nothing without a window.
    void executeOnInstance(PluginInstance& instance) override;
};

class CloseGUIRequest : public PluginInstanceRequest
{
    PLUGINHOST_REQUEST(CloseGUIRequest, PluginInstanceRequest)
public:
    // Main thread, on the instance the request names.
    void executeOnInstance(PluginInstance& instance) override;
};

class ShowGUIRequest : public PluginInstanceRequest
{
    PLUGINHOST_REQUEST(ShowGUIRequest, PluginInstanceRequest)
public:
    // Main thread: shows the hidden editor window again; nothing otherwise.
    void executeOnInstance(PluginInstance& instance) override;
};

class HideGUIRequest : public PluginInstanceRequest
{
    PLUGINHOST_REQUEST(HideGUIRequest, PluginInstanceRequest)
public:
    // Main thread: hides the shown editor window; nothing otherwise.
    void executeOnInstance(PluginInstance& instance) override;
};

class ActivateAppGUIRequest : public PluginHostRequest
{
    PLUGINHOST_REQUEST(ActivateAppGUIRequest, PluginHostRequest)
public:
    // Read and run without effect.
    void execute(PluginHost& host) override;
};

class DeactivateAppGUIRequest : public PluginHostRequest
{
    PLUGINHOST_REQUEST(DeactivateAppGUIRequest, PluginHostRequest)
public:
    // Read and run without effect.
    void execute(PluginHost& host) override;
};
