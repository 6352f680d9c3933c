#include "vst3/Vst3PluginApi.h"

#include "vst3/Vst3Plugin.h"

using base::core::SmartPtr;
using base::core::String;

Vst3PluginApi& Vst3PluginApi::getInstance()
{
    // Never destroyed: plug-in modules may still point at it while the process ends.
    static Vst3PluginApi* const instance = new Vst3PluginApi();
    return *instance;
}

String Vst3PluginApi::getName() const
{
    return String("VST 3");
}

SmartPtr<Plugin> Vst3PluginApi::loadPlugin(PluginHost* host, const String& path)
{
    SmartPtr<Vst3Plugin> plugin(new Vst3Plugin(host, path));
    plugin->load();  // throws; the reference above drops the half-built module
    return SmartPtr<Plugin>(plugin.get());
}

void registerVst3Format()
{
    PluginApi::registerFormat(Vst3PluginApi::getInstance());
}
