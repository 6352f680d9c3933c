#pragma once
// clap.latency: the plug-in's latency in samples. Plug-in get [main, also while activating];
// host changed [main].
#include "clap/abi/Plugin.h"

extern "C" {

inline constexpr char CLAP_EXT_LATENCY[] = "clap.latency";

struct clap_plugin_latency {
    uint32_t (*get)(const clap_plugin* plugin);
};
typedef clap_plugin_latency clap_plugin_latency_t;

struct clap_host_latency {
    void (*changed)(const clap_host* host);
};
typedef clap_host_latency clap_host_latency_t;

}  // extern "C"

static_assert(sizeof(clap_plugin_latency) == 8 && sizeof(clap_host_latency) == 8);
