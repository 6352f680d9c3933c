/*
 * Declares the track-info exchange. The host calls the plug-in's changed, and the plug-in reads
 * the data through the host's get, which fills a clap_track_info. flags marks which fields carry
 * values and whether the track is a return, bus or master.
 */
#pragma once
// clap.track-info/1 (draft id "clap.track-info.draft/1"): name, colour and kind of the
// channel the plug-in sits on. Plug-in changed [main]; host get [main].
#include "clap/abi/Plugin.h"

extern "C" {

inline constexpr char CLAP_EXT_TRACK_INFO[] = "clap.track-info/1";
inline constexpr char CLAP_EXT_TRACK_INFO_COMPAT[] = "clap.track-info.draft/1";

// The HAS_* bits mark valid fields and the IS_FOR_* bits describe the track. They are uint64_t to
// match the 8-byte flags field.
inline constexpr uint64_t CLAP_TRACK_INFO_HAS_TRACK_NAME = 1u << 0;
inline constexpr uint64_t CLAP_TRACK_INFO_HAS_TRACK_COLOR = 1u << 1;
inline constexpr uint64_t CLAP_TRACK_INFO_HAS_AUDIO_CHANNEL = 1u << 2;
inline constexpr uint64_t CLAP_TRACK_INFO_IS_FOR_RETURN_TRACK = 1u << 3;
inline constexpr uint64_t CLAP_TRACK_INFO_IS_FOR_BUS = 1u << 4;
inline constexpr uint64_t CLAP_TRACK_INFO_IS_FOR_MASTER = 1u << 5;

struct clap_track_info {
    uint64_t flags;
    char name[CLAP_NAME_SIZE];
    clap_color color;
    int32_t audio_channel_count;
    // Only the pointer is stored here, not the text, so the struct holds an address rather than a
    // copy.
    const char* audio_port_type;
};
typedef clap_track_info clap_track_info_t;

struct clap_plugin_track_info {
    void (*changed)(const clap_plugin* plugin);
};
typedef clap_plugin_track_info clap_plugin_track_info_t;

struct clap_host_track_info {
    bool (*get)(const clap_host* host, clap_track_info* info);
};
typedef clap_host_track_info clap_host_track_info_t;

}  // extern "C"

// Worked layout: flags 8 + name 256 gives color at 264, which is 4 bytes. audio_channel_count sits
// at 268, and the 8-byte pointer at 272 ends the struct at 280.
static_assert(sizeof(clap_track_info) == 280 && offsetof(clap_track_info, name) == 8 &&
              offsetof(clap_track_info, color) == 264 &&
              offsetof(clap_track_info, audio_channel_count) == 268 &&
              offsetof(clap_track_info, audio_port_type) == 272);
static_assert(sizeof(clap_plugin_track_info) == 8 && sizeof(clap_host_track_info) == 8);
