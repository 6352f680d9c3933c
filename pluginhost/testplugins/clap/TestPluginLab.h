#pragma once
// The lab plug-ins of the test module: small plug-ins whose answers the host's life-cycle and
// parameter code is tested against (note dialects, audio ports and their activation, voice
// info, render mode, parameter edge cases, flush). Each plug-in id of the lab list in
// TestPluginModes.h picks one scenario. Every call the host makes is appended to a journal the
// tests read through the lab's own extension (kLabJournalExtension).
//
// Threads: the host's main thread, as the CLAP interface says for these calls; the journal is
// read by the test on that thread too.
#include <cstdint>

#include "clap/abi/Host.h"
#include "clap/abi/Plugin.h"

namespace zelvor::testplugin {

// The lab's descriptors follow the module's own list: count and descriptor by lab index.
uint32_t labPluginCount();
const clap_plugin_descriptor* labPluginDescriptor(uint32_t index);
// A new lab plug-in for an id of the lab list, or null for any other id.
const clap_plugin* createLabPlugin(const clap_host* host, const char* pluginId);

}  // namespace zelvor::testplugin
