#include "clap/ClapPluginApi.h"

#include "clap/ClapPlugin.h"

ClapPluginApi::ClapPluginApi() = default;

void registerClapFormat()
{
    PluginApi::registerFormat(ClapPluginApi::getInstance());
}
