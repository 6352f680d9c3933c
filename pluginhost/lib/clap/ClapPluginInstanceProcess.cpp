// PLACEHOLDER: replaced by its owner before this lands.
#include "clap/ClapPluginInstance.h"

using base::core::String;

void ClapPluginInstance::createNativeAudioContext(PluginIOState&) {}
void ClapPluginInstance::startProcessing() {}
void ClapPluginInstance::stopProcessing() {}
void ClapPluginInstance::reset() {}
int32_t ClapPluginInstance::process(uint32_t, bool) { return 0; }
