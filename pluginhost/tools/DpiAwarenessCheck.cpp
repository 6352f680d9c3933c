#include "tools/DpiAwarenessCheck.h"

#include <exception>

#include "base/core/Exception.h"
#include "base/core/OutputStream.h"
#include "base/core/StringBuilder.h"
#include "base/core/System.h"
#include "host/PluginHost.h"
#include "plugin/PluginApi.h"
#include "plugin/PluginInstance.h"

using base::core::SmartPtr;
using base::core::String;
using base::core::StringBuilder;

namespace {

void printLine(const StringBuilder& text)
{
    base::core::System::out()->println(text.toString());
}

// Creates the instance, asks it and takes everything down again. The instance is destroyed
// through the host (shut down and unregistered) before the modules are unloaded, so the
// module's entry is de-initialised after its last instance.
bool askInstance(int32_t apiType, const String& path, const String& pluginId)
{
    SmartPtr<PluginHost> host = PluginHost::create(true);
    host->setRealtime(true);
    SmartPtr<PluginInstance> instance;
    bool answer = false;
    try {
        host->createPluginInstance(instance, 1, apiType, path, pluginId, 44100, 256, false, 0,
                                   String("dummy"), String("dummy"));
        answer = instance->supportsViewDpiScaling();
    } catch (...) {
        if (instance != nullptr)
            host->destroyPluginInstance(*instance);
        instance = nullptr;
        host->unloadUnusedPlugins();
        throw;
    }
    host->destroyPluginInstance(*instance);
    instance = nullptr;
    host->unloadUnusedPlugins();
    return answer;
}

}  // namespace

int32_t dpiCheckApiTypeForPath(const String& path)
{
    if (path.endsWithIgnoreCase(String("clap")))
        return PLUGIN_API_CLAP;
    if (path.endsWithIgnoreCase(String("vst3")))
        return PLUGIN_API_VST3;
    return PLUGIN_API_VST2;
}

int32_t checkDpiAwareness(int32_t apiType, const String& path, const String& pluginId)
{
    try {
        StringBuilder line;
        line << "Checking if " << path << " is DPI aware for device with id " << pluginId << "...";
        printLine(line);
        return askInstance(apiType, path, pluginId) ? 1 : 0;
    } catch (const base::core::Exception& failure) {
        StringBuilder line;
        line << "Exception thrown checking DPI Aware: " << failure.getMessage();
        printLine(line);
        return -1;
    } catch (const std::exception& failure) {
        StringBuilder line;
        line << "C++ exception thrown checking DPI Aware: " << failure.what();
        printLine(line);
        return -3;
    } catch (...) {
        base::core::System::out()->println(String("Unknown exception thrown."));
        return -2;
    }
}
