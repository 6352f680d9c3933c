#include "vst2/Vst2PluginApi.h"

#include "vst2/Vst2Plugin.h"

Vst2PluginApi::Vst2PluginApi() = default;

void registerVst2Format()
{
    PluginApi::registerFormat(Vst2PluginApi::getInstance());
}
