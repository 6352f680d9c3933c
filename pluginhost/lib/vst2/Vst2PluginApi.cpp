#include "vst2/Vst2PluginApi.h"

#include "vst2/Vst2Plugin.h"

using base::core::SmartPtr;
using base::core::String;

Vst2PluginApi& Vst2PluginApi::getInstance()
{
    // Never destroyed: plug-in modules may still point at it while the process ends.
    static Vst2PluginApi* const instance = new Vst2PluginApi();
    return *instance;
}

String Vst2PluginApi::getName() const
{
    return String("VST 2.4");
}

SmartPtr<Plugin> Vst2PluginApi::loadPlugin(PluginHost* host, const String& path)
{
    SmartPtr<Vst2Plugin> plugin(new Vst2Plugin(host, path));
    plugin->load();  // throws; the reference above drops the half-built module
    return SmartPtr<Plugin>(plugin.get());
}

void registerVst2Format()
{
    PluginApi::registerFormat(Vst2PluginApi::getInstance());
}
