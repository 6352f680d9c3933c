// PLACEHOLDER: replaced by its owner before this lands.
#include "clap/ClapPluginInstance.h"

const void* ClapPluginInstance::displayHostExtension(const char*) { return nullptr; }
