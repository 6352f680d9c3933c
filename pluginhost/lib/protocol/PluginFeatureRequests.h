#pragma once

// The requests that serve three plug-in features needing data from the application:
//   CreatedContextMenuRequest: the application's entries for a parameter's context menu, the
//     answer to CreateParameterContextMenuNotification that a host thread waits for;
//   SetPluginProjectLocationRequest: the path from the project down to the instance;
//   MiniCurveDisplayFetchDataRequest and MiniCurveDisplayIsObservedRequest: the mini curve.
// None awaits a reply. Their text forms print only _pluginInstanceId (and the observed flag).
//
// Ownership and threads: as PluginHostRequest. CreatedContextMenuRequest is read and consumed on
// the host's request reader thread; its menu is handed to the main thread by the host runtime.

#include <cstdint>
#include <vector>

#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "plugin/ContextMenuInfo.h"
#include "protocol/PluginInstanceRequest.h"

// Wire after _pluginInstanceId: the ContextMenuInfo (int32 count, then per item int32 kind and
// the item's fields). A count of 0 or less is an empty menu.
class CreatedContextMenuRequest : public SynchronousReplyToPluginNotificationRequest
{
    PLUGINHOST_REQUEST(CreatedContextMenuRequest, SynchronousReplyToPluginNotificationRequest)
public:
    void readFields(base::core::InputStream& in) override;
    // Without a menu the request writes an empty one.
    void writeFields(base::core::OutputStream& out) const override;

    const base::core::SmartPtr<ContextMenuInfo>& getContextMenuInfo() const
    {
        return _contextMenuInfo;
    }

    base::core::SmartPtr<ContextMenuInfo> _contextMenuInfo;
};

// One element of a project location, in the form of the CLAP project-location extension.
// Wire: String id, String name, int32 index, int16 kind, bool hasColor, int16 alpha, red, green,
// blue. Kind and the colour components are 8-bit values carried as int16; the components travel
// whether or not hasColor is set.
struct ProjectLocationElement {
    base::core::String id;
    base::core::String name;
    // Position within the parent element; -1: none.
    int32_t index = -1;
    uint8_t kind = 0;
    bool hasColor = false;
    uint8_t alpha = 0;
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
};

// Wire after _pluginInstanceId: int16 element count, then the elements, outermost (the project)
// first. A negative count throws IOException; at most 32767 elements are written.
class SetPluginProjectLocationRequest : public PluginInstanceRequest
{
    PLUGINHOST_REQUEST(SetPluginProjectLocationRequest, PluginInstanceRequest)
public:
    // Main thread, on the instance the request names.
    void executeOnInstance(PluginInstance& instance) override;

    void readFields(base::core::InputStream& in) override;
    void writeFields(base::core::OutputStream& out) const override;

    std::vector<ProjectLocationElement> _elements;
};

class MiniCurveDisplayFetchDataRequest : public PluginInstanceRequest
{
    PLUGINHOST_REQUEST(MiniCurveDisplayFetchDataRequest, PluginInstanceRequest)
public:
    // Main thread, on the instance the request names.
    void executeOnInstance(PluginInstance& instance) override;
};

class MiniCurveDisplayIsObservedRequest : public SetPluginBoolValueRequest
{
    PLUGINHOST_REQUEST(MiniCurveDisplayIsObservedRequest, SetPluginBoolValueRequest)
public:
    // Main thread, on the instance the request names.
    void executeOnInstance(PluginInstance& instance) override;
};
