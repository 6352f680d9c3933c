#pragma once
// clap.mini-curve-display/3: small curves (e.g. an EQ's response) that the host draws, each
// rendered by the plug-in into a value array the host provides. Plug-in functions [main];
// host get_hints, set_dynamic, changed [main].
#include "clap/abi/Plugin.h"

extern "C" {

inline constexpr char CLAP_EXT_MINI_CURVE_DISPLAY[] = "clap.mini-curve-display/3";

// clap_mini_curve_display_curve_data.curve_kind and get_hints' kind
inline constexpr int32_t CLAP_MINI_CURVE_DISPLAY_CURVE_KIND_UNSPECIFIED = 0;
inline constexpr int32_t CLAP_MINI_CURVE_DISPLAY_CURVE_KIND_GAIN_RESPONSE = 1;
inline constexpr int32_t CLAP_MINI_CURVE_DISPLAY_CURVE_KIND_PHASE_RESPONSE = 2;
inline constexpr int32_t CLAP_MINI_CURVE_DISPLAY_CURVE_KIND_TRANSFER_CURVE = 3;
inline constexpr int32_t CLAP_MINI_CURVE_DISPLAY_CURVE_KIND_GAIN_REDUCTION = 4;
inline constexpr int32_t CLAP_MINI_CURVE_DISPLAY_CURVE_KIND_TIME_SERIES = 5;

// clap_host_mini_curve_display.changed flags
inline constexpr uint32_t CLAP_MINI_CURVE_DISPLAY_CURVE_CHANGED = 1u << 0;
inline constexpr uint32_t CLAP_MINI_CURVE_DISPLAY_AXIS_NAME_CHANGED = 1u << 1;

struct clap_mini_curve_display_curve_hints {
    double x_min;
    double x_max;
    double y_min;
    double y_max;
};
typedef clap_mini_curve_display_curve_hints clap_mini_curve_display_curve_hints_t;

// One curve to render: values_count values, 1 bottom .. UINT16_MAX - 1 top (0 and UINT16_MAX
// are not drawn). The host owns the array.
struct clap_mini_curve_display_curve_data {
    int32_t curve_kind;
    uint16_t* values;
    uint32_t values_count;
};
typedef clap_mini_curve_display_curve_data clap_mini_curve_display_curve_data_t;

struct clap_plugin_mini_curve_display {
    uint32_t (*get_curve_count)(const clap_plugin* plugin);
    // Answers the number of curves rendered.
    uint32_t (*render)(const clap_plugin* plugin, clap_mini_curve_display_curve_data* curves,
                       uint32_t curves_size);
    void (*set_observed)(const clap_plugin* plugin, bool is_observed);
    bool (*get_axis_name)(const clap_plugin* plugin, uint32_t curve_index, char* x_name, char* y_name,
                          uint32_t name_capacity);
};
typedef clap_plugin_mini_curve_display clap_plugin_mini_curve_display_t;

struct clap_host_mini_curve_display {
    bool (*get_hints)(const clap_host* host, uint32_t kind, clap_mini_curve_display_curve_hints* hints);
    void (*set_dynamic)(const clap_host* host, bool is_dynamic);
    void (*changed)(const clap_host* host, uint32_t flags);
};
typedef clap_host_mini_curve_display clap_host_mini_curve_display_t;

}  // extern "C"

static_assert(sizeof(clap_mini_curve_display_curve_hints) == 32);
static_assert(sizeof(clap_mini_curve_display_curve_data) == 24 &&
              offsetof(clap_mini_curve_display_curve_data, values) == 8 &&
              offsetof(clap_mini_curve_display_curve_data, values_count) == 16);
static_assert(sizeof(clap_plugin_mini_curve_display) == 32 && sizeof(clap_host_mini_curve_display) == 24);
