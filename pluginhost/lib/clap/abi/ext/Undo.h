/*
 * Declares the undo ABI as three tables. Through clap_host_undo the plug-in reports its edits with
 * begin_change, change_made and cancel_change, and can ask for undo or redo. Through
 * set_wants_context_updates it subscribes to clap_plugin_undo_context, whose calls push can-undo
 * and can-redo state and step names to it. clap_plugin_undo_delta lets the host pass stored
 * deltas, tagged with a format version, back to the plug-in.
 */
#pragma once
// clap.undo/4 (host), clap.undo_delta/4 and clap.undo_context/4 (plug-in): the plug-in's
// undo steps join the host's undo history, optionally as deltas the plug-in can apply.
// Every function [main].
#include "clap/abi/Plugin.h"

extern "C" {

inline constexpr char CLAP_EXT_UNDO[] = "clap.undo/4";
inline constexpr char CLAP_EXT_UNDO_CONTEXT[] = "clap.undo_context/4";
inline constexpr char CLAP_EXT_UNDO_DELTA[] = "clap.undo_delta/4";

// The two bools take bytes 0 and 1, and format_version is aligned to 4, giving 8 bytes in all.
struct clap_undo_delta_properties {
    bool has_delta;
    bool are_deltas_persistent;
    clap_id format_version;  // CLAP_INVALID_ID when none
};
typedef clap_undo_delta_properties clap_undo_delta_properties_t;

struct clap_plugin_undo_delta {
    void (*get_delta_properties)(const clap_plugin* plugin, clap_undo_delta_properties* properties);
    // This asks whether the plug-in accepts deltas stored under format_version before the host
    // passes any to undo or redo.
    bool (*can_use_delta_format_version)(const clap_plugin* plugin, clap_id format_version);
    // undo and redo take a delta of delta_size bytes tagged with format_version, and return
    // whether the step was applied.
    bool (*undo)(const clap_plugin* plugin, clap_id format_version, const void* delta, size_t delta_size);
    bool (*redo)(const clap_plugin* plugin, clap_id format_version, const void* delta, size_t delta_size);
};
typedef clap_plugin_undo_delta clap_plugin_undo_delta_t;

struct clap_plugin_undo_context {
    void (*set_can_undo)(const clap_plugin* plugin, bool can_undo);
    void (*set_can_redo)(const clap_plugin* plugin, bool can_redo);
    void (*set_undo_name)(const clap_plugin* plugin, const char* name);
    void (*set_redo_name)(const clap_plugin* plugin, const char* name);
};
typedef clap_plugin_undo_context clap_plugin_undo_context_t;

struct clap_host_undo {
    void (*begin_change)(const clap_host* host);
    void (*cancel_change)(const clap_host* host);
    // change_made names the step and may carry a delta buffer of delta_size bytes. delta_can_undo
    // says whether that delta alone is enough to undo the step.
    void (*change_made)(const clap_host* host, const char* name, const void* delta, size_t delta_size,
                        bool delta_can_undo);
    void (*request_undo)(const clap_host* host);
    void (*request_redo)(const clap_host* host);
    void (*set_wants_context_updates)(const clap_host* host, bool is_subscribed);
};
typedef clap_host_undo clap_host_undo_t;

}  // extern "C"

// Layout check: two one-byte bools, then format_version aligned to 4, gives 8.
static_assert(sizeof(clap_undo_delta_properties) == 8 &&
              offsetof(clap_undo_delta_properties, format_version) == 4);
// Each of these tables holds four 8-byte pointers, giving 32.
static_assert(sizeof(clap_plugin_undo_delta) == 32 && sizeof(clap_plugin_undo_context) == 32);
// Six 8-byte pointers give 48.
static_assert(sizeof(clap_host_undo) == 48);
