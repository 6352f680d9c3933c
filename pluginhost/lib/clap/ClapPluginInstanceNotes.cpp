// PLACEHOLDER: replaced by its owner before this lands.
#include "clap/ClapPluginInstance.h"

using base::core::String;

String ClapPluginInstance::getKeyName(int32_t, int32_t) { return String(); }
const void* ClapPluginInstance::notesHostExtension(const char*) { return nullptr; }
