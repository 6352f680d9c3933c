#pragma once
// Factories of plug-in objects ("clap.plugin-factory") and of the file-system places whose
// changes invalidate the module's plug-in list ("clap.plugin-invalidation-factory/1").
// Both are owned by the module; all functions [any] (create_plugin [main]).
#include "clap/abi/Plugin.h"

extern "C" {

inline constexpr char CLAP_PLUGIN_FACTORY_ID[] = "clap.plugin-factory";

struct clap_plugin_factory {
    uint32_t (*get_plugin_count)(const clap_plugin_factory* factory);
    const clap_plugin_descriptor* (*get_plugin_descriptor)(const clap_plugin_factory* factory,
                                                           uint32_t index);
    // A new plug-in object (not yet initialised) or null. The host record must outlive it.
    const clap_plugin* (*create_plugin)(const clap_plugin_factory* factory, const clap_host* host,
                                        const char* plugin_id);
};
typedef clap_plugin_factory clap_plugin_factory_t;

inline constexpr char CLAP_PLUGIN_INVALIDATION_FACTORY_ID[] = "clap.plugin-invalidation-factory/1";

struct clap_plugin_invalidation_source {
    const char* directory;
    const char* filename_glob;
    bool recursive_scan;
};
typedef clap_plugin_invalidation_source clap_plugin_invalidation_source_t;

struct clap_plugin_invalidation_factory {
    uint32_t (*count)(const clap_plugin_invalidation_factory* factory);
    const clap_plugin_invalidation_source* (*get)(const clap_plugin_invalidation_factory* factory,
                                                  uint32_t index);
    bool (*refresh)(const clap_plugin_invalidation_factory* factory);
};
typedef clap_plugin_invalidation_factory clap_plugin_invalidation_factory_t;

}  // extern "C"

static_assert(sizeof(clap_plugin_factory) == 24 && offsetof(clap_plugin_factory, create_plugin) == 16);
static_assert(sizeof(clap_plugin_invalidation_source) == 24);
static_assert(sizeof(clap_plugin_invalidation_factory) == 24);
