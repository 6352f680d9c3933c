// PLACEHOLDER: replaced by its owner before this lands.
#include "clap/ClapPluginInstance.h"

using base::core::String;

const void* ClapPluginInstance::getHostExtension(const clap_host*, const char*) { return nullptr; }
void ClapPluginInstance::clapRestartPlugin(const clap_host*) {}
void ClapPluginInstance::clapRequestProcess(const clap_host*) {}
void ClapPluginInstance::clapRequestCallback(const clap_host*) {}
