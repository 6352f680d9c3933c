/*
 * Connects the VST 2 format to Vst2Plugin: loadPlugin hands the path to the shared module
 * template, and registration puts the singleton in its slot.
 */
#include "vst2/Vst2PluginApi.h"

#include "vst2/Vst2Plugin.h"

base::core::SmartPtr<Plugin> Vst2PluginApi::loadPlugin(PluginHost* host,
                                                       const base::core::String& path)
{
    return loadModulePlugin<Vst2Plugin>(host, path);
}

void registerVst2Format()
{
    PluginApi::registerFormat(Vst2PluginApi::getInstance());
}
