#pragma once
// clap.timer-support (Linux): periodic callbacks on the main thread. Plug-in on_timer [main];
// host register_timer, unregister_timer [main].
#include "clap/abi/Plugin.h"

extern "C" {

inline constexpr char CLAP_EXT_TIMER_SUPPORT[] = "clap.timer-support";

struct clap_plugin_timer_support {
    void (*on_timer)(const clap_plugin* plugin, clap_id timer_id);
};
typedef clap_plugin_timer_support clap_plugin_timer_support_t;

struct clap_host_timer_support {
    bool (*register_timer)(const clap_host* host, uint32_t period_ms, clap_id* timer_id);
    bool (*unregister_timer)(const clap_host* host, clap_id timer_id);
};
typedef clap_host_timer_support clap_host_timer_support_t;

}  // extern "C"

static_assert(sizeof(clap_plugin_timer_support) == 8 && sizeof(clap_host_timer_support) == 16);
