/*
 * Declares the table through which the host sets the plug-in to CLAP_RENDER_REALTIME or
 * CLAP_RENDER_OFFLINE. set returns bool, so a mode can be refused. has_hard_realtime_requirement
 * answers a yes/no query.
 */
#pragma once
// clap.render: real-time or offline rendering. Plug-in has_hard_realtime_requirement, set
// [main].
#include "clap/abi/Plugin.h"

extern "C" {

inline constexpr char CLAP_EXT_RENDER[] = "clap.render";

typedef int32_t clap_plugin_render_mode;
inline constexpr clap_plugin_render_mode CLAP_RENDER_REALTIME = 0;
inline constexpr clap_plugin_render_mode CLAP_RENDER_OFFLINE = 1;

struct clap_plugin_render {
    bool (*has_hard_realtime_requirement)(const clap_plugin* plugin);
    bool (*set)(const clap_plugin* plugin, clap_plugin_render_mode mode);
};
typedef clap_plugin_render clap_plugin_render_t;

}  // extern "C"

static_assert(sizeof(clap_plugin_render) == 16);
