#pragma once
// clap.resource-directory/1: a directory the host keeps with the project where the plug-in can
// store files (samples, wavetables). Plug-in functions [main]; host request_directory,
// release_directory [main].
#include "clap/abi/Plugin.h"

extern "C" {

inline constexpr char CLAP_EXT_RESOURCE_DIRECTORY[] = "clap.resource-directory/1";

struct clap_plugin_resource_directory {
    void (*set_directory)(const clap_plugin* plugin, const char* path, bool is_shared);
    void (*collect)(const clap_plugin* plugin, bool all);
    uint32_t (*get_files_count)(const clap_plugin* plugin);
    // Answers the length of the path, -1 on error; writes at most path_size bytes.
    int32_t (*get_file_path)(const clap_plugin* plugin, uint32_t index, char* path, uint32_t path_size);
};
typedef clap_plugin_resource_directory clap_plugin_resource_directory_t;

struct clap_host_resource_directory {
    bool (*request_directory)(const clap_host* host, bool is_shared);
    void (*release_directory)(const clap_host* host, bool is_shared);
};
typedef clap_host_resource_directory clap_host_resource_directory_t;

}  // extern "C"

static_assert(sizeof(clap_plugin_resource_directory) == 32 && sizeof(clap_host_resource_directory) == 16);
