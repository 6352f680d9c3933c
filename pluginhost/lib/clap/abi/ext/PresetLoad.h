#pragma once
// clap.preset-load/2 (draft id "clap.preset-load.draft/2"): load a preset that preset
// discovery found, by location kind, location and load key. Plug-in from_location [main];
// host on_error, loaded [main].
#include "clap/abi/Plugin.h"

extern "C" {

inline constexpr char CLAP_EXT_PRESET_LOAD[] = "clap.preset-load/2";
inline constexpr char CLAP_EXT_PRESET_LOAD_COMPAT[] = "clap.preset-load.draft/2";

struct clap_plugin_preset_load {
    // location_kind: CLAP_PRESET_DISCOVERY_LOCATION_*; load_key may be null.
    bool (*from_location)(const clap_plugin* plugin, uint32_t location_kind, const char* location,
                          const char* load_key);
};
typedef clap_plugin_preset_load clap_plugin_preset_load_t;

struct clap_host_preset_load {
    void (*on_error)(const clap_host* host, uint32_t location_kind, const char* location,
                     const char* load_key, int32_t os_error, const char* msg);
    void (*loaded)(const clap_host* host, uint32_t location_kind, const char* location,
                   const char* load_key);
};
typedef clap_host_preset_load clap_host_preset_load_t;

}  // extern "C"

static_assert(sizeof(clap_plugin_preset_load) == 8 && sizeof(clap_host_preset_load) == 16);
