#pragma once
// clap.flush-events/1: exchange events with the plug-in while it is not processing (a general
// form of params.flush). Plug-in flush [main while inactive, audio while active]; host
// request_flush [any but audio].
#include "clap/abi/Plugin.h"

extern "C" {

inline constexpr char CLAP_EXT_FLUSH_EVENTS[] = "clap.flush-events/1";

struct clap_plugin_flush_events {
    void (*flush)(const clap_plugin* plugin, const clap_input_events* in, const clap_output_events* out);
};
typedef clap_plugin_flush_events clap_plugin_flush_events_t;

struct clap_host_flush_events {
    void (*request_flush)(const clap_host* host);
};
typedef clap_host_flush_events clap_host_flush_events_t;

}  // extern "C"

static_assert(sizeof(clap_plugin_flush_events) == 8 && sizeof(clap_host_flush_events) == 8);
