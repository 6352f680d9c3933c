#pragma once
// The test plug-in's second way to start a test action (TestPluginModes.h): a MIDI control
// change on channel 16 (status 0xBF) of controller kActionController whose value is the
// action. It reaches the plug-in without a parameter list, through the host's note path.
#include "clap/abi/Events.h"

namespace zelvor::testplugin {

// The action a MIDI event asks for, or kActionNone.
int midiActionOf(const clap_event_header& header) noexcept;

}  // namespace zelvor::testplugin
