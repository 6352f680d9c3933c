/*
 * Recognises a core-space MIDI event whose three bytes are kActionStatus, kActionController and an
 * action number no higher than kActionLast.
 */
#include "TestPluginMidiActions.h"

#include "TestPluginModes.h"

namespace zelvor::testplugin {

int midiActionOf(const clap_event_header& header) noexcept {
    if (header.space_id != CLAP_CORE_EVENT_SPACE_ID || header.type != CLAP_EVENT_MIDI ||
        header.size < sizeof(clap_event_midi))
        return kActionNone;
    const auto& midi = reinterpret_cast<const clap_event_midi&>(header);
    // A value of 0 passes and yields kActionNone.
    if (midi.data[0] != kActionStatus || midi.data[1] != kActionController || midi.data[2] > kActionLast)
        return kActionNone;
    return midi.data[2];
}

}  // namespace zelvor::testplugin
