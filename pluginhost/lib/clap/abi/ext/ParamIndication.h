#pragma once
// clap.param-indication/4 (draft id "clap.param-indication.draft/4"): the host tells the
// plug-in which parameters are mapped to a controller and their automation state, so its editor
// can show it. Plug-in set_mapping, set_automation [main].
#include "clap/abi/Plugin.h"

extern "C" {

inline constexpr char CLAP_EXT_PARAM_INDICATION[] = "clap.param-indication/4";
inline constexpr char CLAP_EXT_PARAM_INDICATION_COMPAT[] = "clap.param-indication.draft/4";

inline constexpr uint32_t CLAP_PARAM_INDICATION_AUTOMATION_NONE = 0;
inline constexpr uint32_t CLAP_PARAM_INDICATION_AUTOMATION_PRESENT = 1;
inline constexpr uint32_t CLAP_PARAM_INDICATION_AUTOMATION_PLAYING = 2;
inline constexpr uint32_t CLAP_PARAM_INDICATION_AUTOMATION_RECORDING = 3;
inline constexpr uint32_t CLAP_PARAM_INDICATION_AUTOMATION_OVERRIDING = 4;

struct clap_plugin_param_indication {
    // color, label and description may be null.
    void (*set_mapping)(const clap_plugin* plugin, clap_id param_id, bool has_mapping,
                        const clap_color* color, const char* label, const char* description);
    void (*set_automation)(const clap_plugin* plugin, clap_id param_id, uint32_t automation_state,
                           const clap_color* color);
};
typedef clap_plugin_param_indication clap_plugin_param_indication_t;

}  // extern "C"

static_assert(sizeof(clap_plugin_param_indication) == 16);
