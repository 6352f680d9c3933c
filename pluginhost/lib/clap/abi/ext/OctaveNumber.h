#pragma once
// clap.octave-number/1: the host tells the plug-in which octave number it shows for MIDI key
// 60 (C3, C4 or C5), so both name keys alike. Plug-in set_note60_octave [main].
#include "clap/abi/Plugin.h"

extern "C" {

inline constexpr char CLAP_EXT_OCTAVE_NUMBER[] = "clap.octave-number/1";

struct clap_plugin_octave_number {
    void (*set_note60_octave)(const clap_plugin* plugin, int octave_number);
};
typedef clap_plugin_octave_number clap_plugin_octave_number_t;

}  // extern "C"

static_assert(sizeof(clap_plugin_octave_number) == 8);
