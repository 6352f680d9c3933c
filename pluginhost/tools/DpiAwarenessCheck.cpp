#include "tools/DpiAwarenessCheck.h"

#include <algorithm>
#include <exception>
#include <vector>

#include "base/core/Exception.h"
#include "base/core/OutputStream.h"
#include "base/core/StringBuilder.h"
#include "base/core/System.h"
#include "host/PluginHost.h"
#include "plugin/Plugin.h"
#include "plugin/PluginApi.h"
#include "plugin/PluginException.h"
#include "plugin/PluginInstance.h"

using base::core::SmartPtr;
using base::core::String;
using base::core::StringBuilder;

namespace {

void printLine(const StringBuilder& text)
{
    base::core::System::out()->println(text.toString());
}

// A CLAP factory may answer an id it does not list with one of its plug-ins (some modules
// ignore the id they are given), and every CLAP instance answers yes: an id the module does not
// list is a creation failure here, as an unknown class id is for VST 3. An empty id keeps its
// meaning (the module's first plug-in).
void requireListedClapId(PluginHost& host, const String& path, const String& pluginId)
{
    if (pluginId.isNull() || pluginId.length() == 0)
        return;
    const SmartPtr<Plugin> plugin(host.findOrLoadPlugin(PLUGIN_API_CLAP, path));
    std::vector<String> ids;
    plugin->listPluginIds(ids);
    if (std::find(ids.begin(), ids.end(), pluginId) != ids.end())
        return;
    StringBuilder text;
    text << "Could not create CLAP instance for plugin id: " << pluginId << "; the module does not list it";
    throw PluginException(text.toString());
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
        if (apiType == PLUGIN_API_CLAP)
            requireListedClapId(*host, path, pluginId);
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
