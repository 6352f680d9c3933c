/*
 * Serialises OpenGUIRequest, the only request here with fields of its own, and runs each
 * editor-window request on its instance or, for the two application-activation requests, does
 * nothing. The position and size pairs travel only behind their flags, while the display fields
 * always travel. readFields and writeFields must therefore test the same flags in the same order.
 */
#include "protocol/EditorWindowRequests.h"

#include "base/core/InputStream.h"
#include "base/core/OutputStream.h"
#include "base/core/Log.h"
#include "base/core/StringBuilder.h"
#include "host/PluginHost.h"
#include "host/PluginHostProxyHandler.h"
#include "plugin/PluginInstance.h"

void OpenGUIRequest::appendFields(base::core::StringBuilder& builder) const
{
    PluginInstanceRequest::appendFields(builder);
    // The text form follows wire order after the base fields.
    builder.appendInt64Field("_parentWindowHandle", _parentWindowHandle);
    builder.appendStringField("_windowTitle", _windowTitle);
    builder.appendBoolField("_isWindowPositionKnown", _isWindowPositionKnown);
    builder.appendIntField("_x", _x);
    builder.appendIntField("_y", _y);
    builder.appendBoolField("_isWindowSizeKnown", _isWindowSizeKnown);
    builder.appendIntField("_width", _width);
    builder.appendIntField("_height", _height);
    builder.appendDoubleField("_displayScalingFactor", _displayScalingFactor);
    builder.appendIntField("_displayX", _displayX);
    builder.appendIntField("_displayY", _displayY);
    builder.appendIntField("_displayWidth", _displayWidth);
    builder.appendIntField("_displayHeight", _displayHeight);
}

void OpenGUIRequest::readFields(base::core::InputStream& in)
{
    PluginInstanceRequest::readFields(in);
    _parentWindowHandle = in.readInt64();
    _windowTitle = in.readString();
    _isWindowPositionKnown = in.readBool();
    if (_isWindowPositionKnown) {
        _x = in.readInt32();
        _y = in.readInt32();
    } else {
        // A pair not on the wire is reset, so a round trip loses it: _isWindowPositionKnown false
        // with _x = 50 writes no x and reads back 0.
        _x = 0;
        _y = 0;
    }
    _isWindowSizeKnown = in.readBool();
    if (_isWindowSizeKnown) {
        _width = in.readInt32();
        _height = in.readInt32();
    } else {
        _width = -1;
        _height = -1;
    }
    // Read whatever the flags said, since the writer always sends them.
    _displayScalingFactor = in.readDouble();
    _displayX = in.readInt32();
    _displayY = in.readInt32();
    _displayWidth = in.readInt32();
    _displayHeight = in.readInt32();
}

void OpenGUIRequest::writeFields(base::core::OutputStream& out) const
{
    PluginInstanceRequest::writeFields(out);
    out.writeInt64(_parentWindowHandle);
    out.writeString(_windowTitle);
    out.writeBool(_isWindowPositionKnown);
    if (_isWindowPositionKnown) {
        out.writeInt32(_x);
        out.writeInt32(_y);
    }
    out.writeBool(_isWindowSizeKnown);
    if (_isWindowSizeKnown) {
        out.writeInt32(_width);
        out.writeInt32(_height);
    }
    out.writeDouble(_displayScalingFactor);
    out.writeInt32(_displayX);
    out.writeInt32(_displayY);
    out.writeInt32(_displayWidth);
    out.writeInt32(_displayHeight);
}

void OpenGUIRequest::executeOnInstance(PluginInstance& instance)
{
    // The floating path passes only the parent handle and title; the position, size and display
    // fields go unused there.
    if (!instance.usesFloatingWindow()) {
        instance.openWindow(_parentWindowHandle, _windowTitle, _isWindowPositionKnown, _x, _y,
                            _isWindowSizeKnown, _width, _height, _displayScalingFactor, _displayX,
                            _displayY, _displayWidth, _displayHeight);
        return;
    }
    instance.openFloatingGui(_parentWindowHandle, _windowTitle);
}

void SetWindowTitleRequest::executeOnInstance(PluginInstance& instance)
{
    // Passed on every time, with no comparison against the current title.
    instance.setWindowTitle(_value);
}

void ShowGUIRequest::executeOnInstance(PluginInstance& instance)
{
    instance.showWindow();
}

void HideGUIRequest::executeOnInstance(PluginInstance& instance)
{
    instance.hideWindow();
}

// Both bodies are empty; the host argument is not used.
void ActivateAppGUIRequest::execute(PluginHost&) {}

void DeactivateAppGUIRequest::execute(PluginHost&) {}

void CloseGUIRequest::executeOnInstance(PluginInstance& instance)
{
    // No field of the request is used; closing goes straight to the instance.
    instance.closeWindow();
}
