#include "vst3/Vst3PluginApi.h"

#include "vst3/Vst3Plugin.h"

Vst3PluginApi::Vst3PluginApi() = default;

void registerVst3Format()
{
    PluginApi::registerFormat(Vst3PluginApi::getInstance());
}
