#pragma once
// clap.params-origin/1: an optional origin value per parameter (where a bipolar or one-sided
// control is drawn from). Plug-in get [main]; host changed [main].
#include "clap/abi/Plugin.h"

extern "C" {

inline constexpr char CLAP_EXT_PARAMS_ORIGIN[] = "clap.params-origin/1";

struct clap_plugin_params_origin {
    // false when the parameter has no origin; the value lies in min_value..max_value.
    bool (*get)(const clap_plugin* plugin, clap_id param_id, double* out_value);
};
typedef clap_plugin_params_origin clap_plugin_params_origin_t;

struct clap_host_params_origin {
    void (*changed)(const clap_host* host);
};
typedef clap_host_params_origin clap_host_params_origin_t;

}  // extern "C"

static_assert(sizeof(clap_plugin_params_origin) == 8 && sizeof(clap_host_params_origin) == 8);
