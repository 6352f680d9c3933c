// Presets and state of a VST 3 instance. This host does not offer them for VST 3 plug-ins yet:
// each operation refuses with a clear PluginException, which the request answers as an error.

#include "plugin/PluginException.h"
#include "vst3/Vst3PluginInstance.h"

using base::core::String;

void Vst3PluginInstance::loadPreset(const String&)
{
    throw PluginException(String("Loading presets of VST 3 plug-ins is not supported yet"));
}

void Vst3PluginInstance::savePreset(const String&)
{
    throw PluginException(String("Saving presets of VST 3 plug-ins is not supported yet"));
}

void Vst3PluginInstance::saveState(base::core::OutputStream&)
{
    throw PluginException(String("Plug-in does not support saving its state"));
}

void Vst3PluginInstance::loadState(base::core::InputStream&)
{
    throw PluginException(String("Plug-in does not support loading its state"));
}
