#pragma once
// clap.thread-pool: the plug-in runs tasks of its own on the host's threads from inside
// process(). Host request_exec [audio]; plug-in exec [audio or a pool thread, several at once].
#include "clap/abi/Plugin.h"

extern "C" {

inline constexpr char CLAP_EXT_THREAD_POOL[] = "clap.thread-pool";

struct clap_plugin_thread_pool {
    void (*exec)(const clap_plugin* plugin, uint32_t task_index);
};
typedef clap_plugin_thread_pool clap_plugin_thread_pool_t;

struct clap_host_thread_pool {
    // Runs exec for 0..num_tasks-1 and returns when all are done; false when refused, in
    // which case the plug-in runs the tasks itself.
    bool (*request_exec)(const clap_host* host, uint32_t num_tasks);
};
typedef clap_host_thread_pool clap_host_thread_pool_t;

}  // extern "C"

static_assert(sizeof(clap_plugin_thread_pool) == 8 && sizeof(clap_host_thread_pool) == 8);
