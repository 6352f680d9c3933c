/*
 * Declares the parameter ABI. The host walks get_info over indexes 0..count()-1 to learn each
 * parameter's id, flags, range and default. Every later call (get_value, value_to_text,
 * text_to_value) names the parameter by that id, not by index. flush carries parameter events in
 * and out. The host table gives the plug-in rescan and clear, with flag masks, and request_flush.
 * The asserts pin the 64-bit layout both sides must share.
 */
#pragma once
// clap.params: the plug-in's parameters. Plug-in: count, get_info, get_value, value_to_text,
// text_to_value [main]; flush [audio while active, else main]. Host: rescan, clear [main],
// request_flush [any but audio].
#include "clap/abi/Plugin.h"

extern "C" {

inline constexpr char CLAP_EXT_PARAMS[] = "clap.params";

// clap_param_info.flags
inline constexpr uint32_t CLAP_PARAM_IS_STEPPED = 1u << 0;
inline constexpr uint32_t CLAP_PARAM_IS_PERIODIC = 1u << 1;
inline constexpr uint32_t CLAP_PARAM_IS_HIDDEN = 1u << 2;
inline constexpr uint32_t CLAP_PARAM_IS_READONLY = 1u << 3;
inline constexpr uint32_t CLAP_PARAM_IS_BYPASS = 1u << 4;
inline constexpr uint32_t CLAP_PARAM_IS_AUTOMATABLE = 1u << 5;
inline constexpr uint32_t CLAP_PARAM_IS_AUTOMATABLE_PER_NOTE_ID = 1u << 6;
inline constexpr uint32_t CLAP_PARAM_IS_AUTOMATABLE_PER_KEY = 1u << 7;
inline constexpr uint32_t CLAP_PARAM_IS_AUTOMATABLE_PER_CHANNEL = 1u << 8;
inline constexpr uint32_t CLAP_PARAM_IS_AUTOMATABLE_PER_PORT = 1u << 9;
inline constexpr uint32_t CLAP_PARAM_IS_MODULATABLE = 1u << 10;
inline constexpr uint32_t CLAP_PARAM_IS_MODULATABLE_PER_NOTE_ID = 1u << 11;
inline constexpr uint32_t CLAP_PARAM_IS_MODULATABLE_PER_KEY = 1u << 12;
inline constexpr uint32_t CLAP_PARAM_IS_MODULATABLE_PER_CHANNEL = 1u << 13;
inline constexpr uint32_t CLAP_PARAM_IS_MODULATABLE_PER_PORT = 1u << 14;
inline constexpr uint32_t CLAP_PARAM_REQUIRES_PROCESS = 1u << 15;
// The parameter flags use bits 0 to 16 of the 32-bit flags field and combine with bitwise OR.
inline constexpr uint32_t CLAP_PARAM_IS_ENUM = 1u << 16;

// get_info fills this struct. id stays the key for the id-based calls. min_value, max_value and
// default_value are plain doubles in the parameter's own range.
struct clap_param_info {
    clap_id id;
    uint32_t flags;
    void* cookie;  // handed back in parameter events for a faster lookup
    char name[CLAP_NAME_SIZE];
    char module[CLAP_PATH_SIZE];  // "/"-separated group path
    double min_value;
    double max_value;
    double default_value;
};
typedef clap_param_info clap_param_info_t;

struct clap_plugin_params {
    uint32_t (*count)(const clap_plugin* plugin);
    // param_index only enumerates. The id written into param_info is what get_value and the text
    // conversions take.
    bool (*get_info)(const clap_plugin* plugin, uint32_t param_index, clap_param_info* param_info);
    bool (*get_value)(const clap_plugin* plugin, clap_id param_id, double* out_value);
    // NUL-terminated text into out_buffer (out_buffer_capacity bytes).
    bool (*value_to_text)(const clap_plugin* plugin, clap_id param_id, double value, char* out_buffer,
                          uint32_t out_buffer_capacity);
    // text_to_value parses param_value_text for param_id into out_value, mapping the other way
    // from value_to_text.
    bool (*text_to_value)(const clap_plugin* plugin, clap_id param_id, const char* param_value_text,
                          double* out_value);
    // in supplies events for the plug-in to apply, and out collects the events it emits, so values
    // can change without a process() call.
    void (*flush)(const clap_plugin* plugin, const clap_input_events* in, const clap_output_events* out);
};
typedef clap_plugin_params clap_plugin_params_t;

// clap_host_params.rescan flags
inline constexpr uint32_t CLAP_PARAM_RESCAN_VALUES = 1u << 0;
inline constexpr uint32_t CLAP_PARAM_RESCAN_TEXT = 1u << 1;
inline constexpr uint32_t CLAP_PARAM_RESCAN_INFO = 1u << 2;
// CLAP_PARAM_RESCAN_ALL has its own bit 3. It is not the OR of the three bits above it.
inline constexpr uint32_t CLAP_PARAM_RESCAN_ALL = 1u << 3;

// clap_host_params.clear flags
inline constexpr uint32_t CLAP_PARAM_CLEAR_ALL = 1u << 0;
inline constexpr uint32_t CLAP_PARAM_CLEAR_AUTOMATIONS = 1u << 1;
inline constexpr uint32_t CLAP_PARAM_CLEAR_MODULATIONS = 1u << 2;

struct clap_host_params {
    void (*rescan)(const clap_host* host, uint32_t flags);
    // clear applies to one param_id, with a mask built from the CLAP_PARAM_CLEAR_* bits.
    void (*clear)(const clap_host* host, clap_id param_id, uint32_t flags);
    void (*request_flush)(const clap_host* host);
};
typedef clap_host_params clap_host_params_t;

}  // extern "C"

// Worked layout: id 4 + flags 4 gives cookie at 8, and name at 16. Name is 256 bytes, so module
// starts at 272. Module is 1024 bytes, so min_value starts at 1296. The three doubles end at 1320.
static_assert(sizeof(clap_param_info) == 1320);
static_assert(offsetof(clap_param_info, flags) == 4 && offsetof(clap_param_info, cookie) == 8 &&
              offsetof(clap_param_info, name) == 16 && offsetof(clap_param_info, module) == 272 &&
              offsetof(clap_param_info, min_value) == 1296 && offsetof(clap_param_info, max_value) == 1304 &&
              offsetof(clap_param_info, default_value) == 1312);
// Six 8-byte pointers give 48, and flush, the sixth, sits at 40.
static_assert(sizeof(clap_plugin_params) == 48 && offsetof(clap_plugin_params, flush) == 40);
static_assert(sizeof(clap_host_params) == 24);
