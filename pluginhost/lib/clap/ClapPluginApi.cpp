/*
 * Builds and loads a ClapPlugin for a module path through loadModulePlugin, and registers the CLAP
 * singleton in its PluginApi format slot.
 */
#include "clap/ClapPluginApi.h"

#include "clap/ClapPlugin.h"

base::core::SmartPtr<Plugin> ClapPluginApi::loadPlugin(PluginHost* host,
                                                       const base::core::String& path)
{
    return loadModulePlugin<ClapPlugin>(host, path);
}

void registerClapFormat()
{
    PluginApi::registerFormat(ClapPluginApi::getInstance());
}
