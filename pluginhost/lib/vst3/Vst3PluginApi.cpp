/*
 * Builds VST 3 plug-ins for the format singleton and registers that singleton with the plug-in
 * model.
 */
#include "vst3/Vst3PluginApi.h"

#include "vst3/Vst3Plugin.h"

base::core::SmartPtr<Plugin> Vst3PluginApi::loadPlugin(PluginHost* host,
                                                       const base::core::String& path)
{
    return loadModulePlugin<Vst3Plugin>(host, path);
}

void registerVst3Format()
{
    PluginApi::registerFormat(Vst3PluginApi::getInstance());
}
