#pragma once
// clap.voice-info: the plug-in's voice count and capacity (for polyphonic modulation).
// Plug-in get [main, while active]; host changed [main].
#include "clap/abi/Plugin.h"

extern "C" {

inline constexpr char CLAP_EXT_VOICE_INFO[] = "clap.voice-info";

inline constexpr uint64_t CLAP_VOICE_INFO_SUPPORTS_OVERLAPPING_NOTES = 1u << 0;

struct clap_voice_info {
    uint32_t voice_count;
    uint32_t voice_capacity;
    uint64_t flags;
};
typedef clap_voice_info clap_voice_info_t;

struct clap_plugin_voice_info {
    bool (*get)(const clap_plugin* plugin, clap_voice_info* info);
};
typedef clap_plugin_voice_info clap_plugin_voice_info_t;

struct clap_host_voice_info {
    void (*changed)(const clap_host* host);
};
typedef clap_host_voice_info clap_host_voice_info_t;

}  // extern "C"

static_assert(sizeof(clap_voice_info) == 16 && offsetof(clap_voice_info, flags) == 8);
static_assert(sizeof(clap_plugin_voice_info) == 8 && sizeof(clap_host_voice_info) == 8);
