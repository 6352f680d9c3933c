#pragma once
// clap_host: the host's identity and its callbacks, handed to the plug-in factory's
// create_plugin(). The host owns the record; it must stay at one address until the plug-in is
// destroyed. get_extension [any], request_restart / request_process / request_callback [any].
#include "clap/abi/Types.h"

extern "C" {

struct clap_host {
    clap_version_t clap_version;
    void* host_data;  // the host's own pointer; the plug-in never touches it
    const char* name;
    const char* vendor;
    const char* url;
    const char* version;
    // Table of a host extension by id, or null. [any]
    const void* (*get_extension)(const clap_host* host, const char* extension_id);
    // Deactivate and activate the plug-in again. [any]
    void (*request_restart)(const clap_host* host);
    // Activate and process the plug-in. [any]
    void (*request_process)(const clap_host* host);
    // Call clap_plugin.on_main_thread() on the main thread. [any]
    void (*request_callback)(const clap_host* host);
};
typedef clap_host clap_host_t;

}  // extern "C"

static_assert(sizeof(clap_host) == 88);
static_assert(offsetof(clap_host, host_data) == 16 && offsetof(clap_host, name) == 24 &&
              offsetof(clap_host, version) == 48 && offsetof(clap_host, get_extension) == 56 &&
              offsetof(clap_host, request_restart) == 64 && offsetof(clap_host, request_process) == 72 &&
              offsetof(clap_host, request_callback) == 80);
