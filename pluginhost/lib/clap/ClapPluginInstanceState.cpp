// PLACEHOLDER: replaced by its owner before this lands.
#include "clap/ClapPluginInstance.h"

using base::core::String;

void ClapPluginInstance::loadPreset(const String&) {}
void ClapPluginInstance::savePreset(const String&) {}
void ClapPluginInstance::saveState(base::core::OutputStream&) {}
void ClapPluginInstance::loadState(base::core::InputStream&) {}
