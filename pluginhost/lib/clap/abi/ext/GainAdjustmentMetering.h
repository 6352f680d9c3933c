#pragma once
// clap.gain-adjustment-metering/0: the gain reduction (negative dB) or expansion the plug-in
// applied at the end of the last block. Plug-in get [audio].
#include "clap/abi/Plugin.h"

extern "C" {

inline constexpr char CLAP_EXT_GAIN_ADJUSTMENT_METERING[] = "clap.gain-adjustment-metering/0";

struct clap_plugin_gain_adjustment_metering {
    double (*get)(const clap_plugin* plugin);
};
typedef clap_plugin_gain_adjustment_metering clap_plugin_gain_adjustment_metering_t;

}  // extern "C"

static_assert(sizeof(clap_plugin_gain_adjustment_metering) == 8);
