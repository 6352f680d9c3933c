#pragma once
// clap.note-name: names of keys and key ranges (drum maps). Plug-in count, get [main]; host
// changed [main].
#include "clap/abi/Plugin.h"

extern "C" {

inline constexpr char CLAP_EXT_NOTE_NAME[] = "clap.note-name";

struct clap_note_name {
    char name[CLAP_NAME_SIZE];
    int16_t port;     // -1 for every port
    int16_t key;      // -1 for every key
    int16_t channel;  // -1 for every channel
};
typedef clap_note_name clap_note_name_t;

struct clap_plugin_note_name {
    uint32_t (*count)(const clap_plugin* plugin);
    bool (*get)(const clap_plugin* plugin, uint32_t index, clap_note_name* note_name);
};
typedef clap_plugin_note_name clap_plugin_note_name_t;

struct clap_host_note_name {
    void (*changed)(const clap_host* host);
};
typedef clap_host_note_name clap_host_note_name_t;

}  // extern "C"

static_assert(sizeof(clap_note_name) == 262 && offsetof(clap_note_name, key) == 258 &&
              offsetof(clap_note_name, channel) == 260);
static_assert(sizeof(clap_plugin_note_name) == 16 && sizeof(clap_host_note_name) == 8);
