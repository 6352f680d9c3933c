#include "clap/ClapPluginApi.h"

#include "clap/ClapPlugin.h"

using base::core::SmartPtr;
using base::core::String;

ClapPluginApi& ClapPluginApi::getInstance()
{
    // Never destroyed: plug-in modules may still point at it while the process ends.
    static ClapPluginApi* const instance = new ClapPluginApi();
    return *instance;
}

String ClapPluginApi::getName() const
{
    return String("CLAP");
}

SmartPtr<Plugin> ClapPluginApi::loadPlugin(PluginHost* host, const String& path)
{
    SmartPtr<ClapPlugin> plugin(new ClapPlugin(host, path));
    plugin->load();  // throws; the reference above drops the half-built module
    return SmartPtr<Plugin>(plugin.get());
}

void registerClapFormat()
{
    PluginApi::registerFormat(ClapPluginApi::getInstance());
}
