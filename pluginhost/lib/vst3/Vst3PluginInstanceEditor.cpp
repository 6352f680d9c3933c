// The editor and programs of a VST 3 instance: not offered by this host yet (answered as absent
// in the header). Presets and state are in Vst3PluginInstancePresets.cpp.

#include "vst3/Vst3PluginInstance.h"
