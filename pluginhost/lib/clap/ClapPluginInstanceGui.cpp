// PLACEHOLDER: replaced by its owner before this lands.
#include "clap/ClapPluginInstance.h"

using base::core::String;

bool ClapPluginInstance::hasGui() { return false; }
bool ClapPluginInstance::usesFloatingWindow() { return false; }
bool ClapPluginInstance::canResizeGui() { return false; }
bool ClapPluginInstance::adjustGuiSize(int32_t&, int32_t&) { return false; }
void ClapPluginInstance::destroyGui() {}
void ClapPluginInstance::setGuiScale(double) {}
bool ClapPluginInstance::getPluginSize(int32_t&, int32_t&) { return false; }
void ClapPluginInstance::attachGuiToWindow() {}
bool ClapPluginInstance::createFloatingGui(int64_t) { return false; }
void ClapPluginInstance::suggestGuiTitle(const String&) {}
void ClapPluginInstance::resizePlugin(int32_t, int32_t) {}
const void* ClapPluginInstance::guiHostExtension(const char*) { return nullptr; }
