#pragma once
// clap.state and clap.state-context/2: saving and loading the plug-in's state as an opaque
// byte stream. Plug-in save, load [main]; host mark_dirty [main].
#include "clap/abi/Plugin.h"
#include "clap/abi/Stream.h"

extern "C" {

inline constexpr char CLAP_EXT_STATE[] = "clap.state";

struct clap_plugin_state {
    bool (*save)(const clap_plugin* plugin, const clap_ostream* stream);
    bool (*load)(const clap_plugin* plugin, const clap_istream* stream);
};
typedef clap_plugin_state clap_plugin_state_t;

struct clap_host_state {
    void (*mark_dirty)(const clap_host* host);
};
typedef clap_host_state clap_host_state_t;

inline constexpr char CLAP_EXT_STATE_CONTEXT[] = "clap.state-context/2";

// clap_plugin_state_context context_type
inline constexpr uint32_t CLAP_STATE_CONTEXT_FOR_PRESET = 1;
inline constexpr uint32_t CLAP_STATE_CONTEXT_FOR_DUPLICATE = 2;
inline constexpr uint32_t CLAP_STATE_CONTEXT_FOR_PROJECT = 3;

struct clap_plugin_state_context {
    bool (*save)(const clap_plugin* plugin, const clap_ostream* stream, uint32_t context_type);
    bool (*load)(const clap_plugin* plugin, const clap_istream* stream, uint32_t context_type);
};
typedef clap_plugin_state_context clap_plugin_state_context_t;

}  // extern "C"

static_assert(sizeof(clap_plugin_state) == 16 && sizeof(clap_host_state) == 8);
static_assert(sizeof(clap_plugin_state_context) == 16);
