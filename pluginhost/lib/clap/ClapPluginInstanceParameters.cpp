// PLACEHOLDER: replaced by its owner before this lands.
#include "clap/ClapPluginInstance.h"

using base::core::String;

String ClapPluginInstance::getCurrentParameterValueText(PluginParameterInfo&) { return String(""); }
String ClapPluginInstance::getParameterValueText(PluginParameterInfo&, double) { return String(""); }
double ClapPluginInstance::getParameterNormalizedValue(uint32_t) { return 0.0; }
double ClapPluginInstance::getParameterNormalizedValueFromText(PluginParameterInfo&, const String&) { return 0.0; }
void ClapPluginInstance::buildParameterList() {}
void ClapPluginInstance::updateParameterInfo(PluginParameterInfo&) {}
const void* ClapPluginInstance::parametersHostExtension(const char*) { return nullptr; }
const clap_param_info* ClapPluginInstance::getClapParamInfo(int32_t) const { return nullptr; }
