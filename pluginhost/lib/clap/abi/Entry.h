#pragma once
// clap_plugin_entry: the one symbol a CLAP module exports, named "clap_entry". The host calls
// init once with the module's path before anything else and deinit once after it released
// every object of the module. init, deinit [main]; get_factory [any] after init.
#include "clap/abi/Types.h"

extern "C" {

struct clap_plugin_entry {
    clap_version_t clap_version;
    bool (*init)(const char* plugin_path);
    void (*deinit)();
    // The factory of that id, owned by the module and valid until deinit, or null.
    const void* (*get_factory)(const char* factory_id);
};
typedef clap_plugin_entry clap_plugin_entry_t;

}  // extern "C"

// Name of the exported symbol.
inline constexpr char CLAP_ENTRY_SYMBOL[] = "clap_entry";

static_assert(sizeof(clap_plugin_entry) == 40);
static_assert(offsetof(clap_plugin_entry, init) == 16 && offsetof(clap_plugin_entry, deinit) == 24 &&
              offsetof(clap_plugin_entry, get_factory) == 32);
