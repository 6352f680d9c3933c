// PLACEHOLDER: replaced by its owner before this lands.
#include "clap/ClapPluginInstance.h"

const void* ClapPluginInstance::undoHostExtension(ClapPluginInstance&, const char*) { return nullptr; }
