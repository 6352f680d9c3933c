#pragma once
// clap_plugin_descriptor and clap_plugin: one plug-in object, created by the plug-in factory
// and owned by the plug-in until the host calls destroy().
// Threads: init, destroy, activate, deactivate, get_extension (after init may be [any]),
// on_main_thread [main]; start_processing, stop_processing, reset, process [audio] while
// active.
#include "clap/abi/Host.h"
#include "clap/abi/Process.h"

extern "C" {

struct clap_plugin_descriptor {
    clap_version_t clap_version;
    const char* id;  // mandatory, unique, e.g. "com.example.reverb"
    const char* name;
    const char* vendor;
    const char* url;
    const char* manual_url;
    const char* support_url;
    const char* version;
    const char* description;
    const char* const* features;  // null-terminated array of texts, see PluginFeatures.h
};
typedef clap_plugin_descriptor clap_plugin_descriptor_t;

struct clap_plugin {
    const clap_plugin_descriptor* desc;
    void* plugin_data;  // the plug-in's own pointer
    bool (*init)(const clap_plugin* plugin);
    void (*destroy)(const clap_plugin* plugin);
    bool (*activate)(const clap_plugin* plugin, double sample_rate, uint32_t min_frames_count,
                     uint32_t max_frames_count);
    void (*deactivate)(const clap_plugin* plugin);
    bool (*start_processing)(const clap_plugin* plugin);
    void (*stop_processing)(const clap_plugin* plugin);
    void (*reset)(const clap_plugin* plugin);
    clap_process_status (*process)(const clap_plugin* plugin, const clap_process* process);
    const void* (*get_extension)(const clap_plugin* plugin, const char* id);
    void (*on_main_thread)(const clap_plugin* plugin);
};
typedef clap_plugin clap_plugin_t;

}  // extern "C"

static_assert(sizeof(clap_plugin_descriptor) == 88);
static_assert(offsetof(clap_plugin_descriptor, id) == 16 && offsetof(clap_plugin_descriptor, name) == 24 &&
              offsetof(clap_plugin_descriptor, vendor) == 32 &&
              offsetof(clap_plugin_descriptor, version) == 64 &&
              offsetof(clap_plugin_descriptor, features) == 80);
static_assert(sizeof(clap_plugin) == 96);
static_assert(offsetof(clap_plugin, init) == 16 && offsetof(clap_plugin, activate) == 32 &&
              offsetof(clap_plugin, process) == 72 && offsetof(clap_plugin, get_extension) == 80 &&
              offsetof(clap_plugin, on_main_thread) == 88);
