#pragma once

// EditorTestHost: a PluginHost on the test's own thread for editor tests, DPI aware or not,
// with the real notification sink (its queue is read instead of sent) and a manual clock. The
// host is headless unless the test set DISPLAY first (XvfbServer's ScopedDisplay), so the
// editor windows are headless or X11 windows on a private server. Instances registered here
// are found by the window's event rules, as the host's own instances are.

#include <memory>
#include <string>
#include <vector>

#include "base/core/SmartPtr.h"
#include "support/InstanceTestFixture.h"

class PluginHost;
class PluginHostProxyHandler;
class PluginHostResponse;
class PluginInstance;

class EditorTestHost
{
public:
    explicit EditorTestHost(bool dpiAware = false);
    ~EditorTestHost();

    PluginHost& host() { return *mHost; }
    PluginHostProxyHandler& handler() { return *mHandler; }
    // Registers the instance under its id and runs the host's creation steps from activation to
    // startNotifications; initial notifications are taken from the queue.
    void start(PluginInstance& instance);
    // Shuts down and unregisters every instance started here.
    void stopAll();
    void runPostedWork();
    std::vector<base::core::SmartPtr<PluginHostResponse>> takeQueued();
    template <class T>
    std::vector<base::core::SmartPtr<T>> takeQueuedOf()
    {
        std::vector<base::core::SmartPtr<T>> result;
        for (const auto& response : takeQueued()) {
            if (T* typed = dynamic_cast<T*>(response.get()))
                result.push_back(base::core::SmartPtr<T>(typed));
        }
        return result;
    }
    // A module of the tests' own format, for TestPluginInstance-based instances.
    base::core::SmartPtr<Plugin> testModule();

    ManualClock clock;

private:
    base::core::SmartPtr<PluginHost> mHost;
    base::core::SmartPtr<PluginHostProxyHandler> mHandler;
    base::core::SmartPtr<Plugin> mTestModule;
    std::vector<base::core::SmartPtr<PluginInstance>> mStarted;
};
