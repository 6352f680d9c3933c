/*
 * The host reads ports by calling count(is_input) and then get() for each index from 0, and get()
 * fills a host-owned clap_audio_port_info. A plug-in with alternative layouts lists them through
 * the config extension's count() and get(), and the host applies one by its id with select(). When
 * its ports change, the plug-in calls the host's rescan with a mask of what changed, and it can
 * ask is_rescan_flag_supported first whether a bit is accepted. The activation extension switches
 * single ports, named by direction and index, on or off.
 */
#pragma once
// clap.audio-ports, clap.audio-ports-config and clap.audio-ports-activation/2 (draft id
// "clap.audio-ports-activation/draft-2"): the plug-in's audio ports, its alternative port
// layouts, and switching single ports on and off. Plug-in functions [main] (set_active also
// [audio] when can_activate_while_processing); host is_rescan_flag_supported, rescan [main].
#include "clap/abi/Plugin.h"

extern "C" {

inline constexpr char CLAP_EXT_AUDIO_PORTS[] = "clap.audio-ports";
inline constexpr char CLAP_PORT_MONO[] = "mono";
inline constexpr char CLAP_PORT_STEREO[] = "stereo";

// clap_audio_port_info.flags
inline constexpr uint32_t CLAP_AUDIO_PORT_IS_MAIN = 1u << 0;
// Bits of one mask, e.g. a main port that supports 64-bit samples has flags 1u << 0 | 1u << 1 = 3.
inline constexpr uint32_t CLAP_AUDIO_PORT_SUPPORTS_64BITS = 1u << 1;
inline constexpr uint32_t CLAP_AUDIO_PORT_PREFERS_64BITS = 1u << 2;
inline constexpr uint32_t CLAP_AUDIO_PORT_REQUIRES_COMMON_SAMPLE_SIZE = 1u << 3;

struct clap_audio_port_info {
    clap_id id;
    // Fixed 256-byte buffer inside the record that the plug-in fills in place, NUL included.
    char name[CLAP_NAME_SIZE];
    uint32_t flags;
    uint32_t channel_count;
    const char* port_type;  // CLAP_PORT_MONO, CLAP_PORT_STEREO, other or null
    clap_id in_place_pair;  // CLAP_INVALID_ID when none
};
typedef clap_audio_port_info clap_audio_port_info_t;

struct clap_plugin_audio_ports {
    uint32_t (*count)(const clap_plugin* plugin, bool is_input);
    bool (*get)(const clap_plugin* plugin, uint32_t index, bool is_input, clap_audio_port_info* info);
};
typedef clap_plugin_audio_ports clap_plugin_audio_ports_t;

// clap_host_audio_ports.rescan flags
inline constexpr uint32_t CLAP_AUDIO_PORTS_RESCAN_NAMES = 1u << 0;
// OR-ed into rescan's flags, e.g. names and channel count changed together give 1 | 4 = 5.
inline constexpr uint32_t CLAP_AUDIO_PORTS_RESCAN_FLAGS = 1u << 1;
inline constexpr uint32_t CLAP_AUDIO_PORTS_RESCAN_CHANNEL_COUNT = 1u << 2;
inline constexpr uint32_t CLAP_AUDIO_PORTS_RESCAN_PORT_TYPE = 1u << 3;
inline constexpr uint32_t CLAP_AUDIO_PORTS_RESCAN_IN_PLACE_PAIR = 1u << 4;
inline constexpr uint32_t CLAP_AUDIO_PORTS_RESCAN_LIST = 1u << 5;

struct clap_host_audio_ports {
    bool (*is_rescan_flag_supported)(const clap_host* host, uint32_t flag);
    void (*rescan)(const clap_host* host, uint32_t flags);
};
typedef clap_host_audio_ports clap_host_audio_ports_t;

inline constexpr char CLAP_EXT_AUDIO_PORTS_CONFIG[] = "clap.audio-ports-config";

struct clap_audio_ports_config {
    // The value select() takes, distinct from the index passed to get().
    clap_id id;
    char name[CLAP_NAME_SIZE];
    uint32_t input_port_count;
    uint32_t output_port_count;
    // A bool followed by a uint32_t: has_main_input sits at 268 after the two counts, and
    // main_input_channel_count is aligned up to 272.
    bool has_main_input;
    uint32_t main_input_channel_count;
    const char* main_input_port_type;
    bool has_main_output;
    uint32_t main_output_channel_count;
    const char* main_output_port_type;
};
typedef clap_audio_ports_config clap_audio_ports_config_t;

struct clap_plugin_audio_ports_config {
    uint32_t (*count)(const clap_plugin* plugin);
    bool (*get)(const clap_plugin* plugin, uint32_t index, clap_audio_ports_config* config);
    // Only while deactivated.
    bool (*select)(const clap_plugin* plugin, clap_id config_id);
};
typedef clap_plugin_audio_ports_config clap_plugin_audio_ports_config_t;

struct clap_host_audio_ports_config {
    void (*rescan)(const clap_host* host);
};
typedef clap_host_audio_ports_config clap_host_audio_ports_config_t;

inline constexpr char CLAP_EXT_AUDIO_PORTS_ACTIVATION[] = "clap.audio-ports-activation/2";
// Same layout as the current id, so either string yields the same
// clap_plugin_audio_ports_activation.
inline constexpr char CLAP_EXT_AUDIO_PORTS_ACTIVATION_COMPAT[] = "clap.audio-ports-activation/draft-2";

struct clap_plugin_audio_ports_activation {
    bool (*can_activate_while_processing)(const clap_plugin* plugin);
    // sample_size 32 or 64 (0 when unknown).
    bool (*set_active)(const clap_plugin* plugin, bool is_input, uint32_t port_index, bool is_active,
                       uint32_t sample_size);
};
typedef clap_plugin_audio_ports_activation clap_plugin_audio_ports_activation_t;

}  // extern "C"

// id (4) plus name (256) puts flags at 260; channel_count ends at 268, padding to 272 aligns
// port_type; in_place_pair at 280 ends at 284 and the record pads to 288.
static_assert(sizeof(clap_audio_port_info) == 288);
static_assert(offsetof(clap_audio_port_info, name) == 4 && offsetof(clap_audio_port_info, flags) == 260 &&
              offsetof(clap_audio_port_info, channel_count) == 264 &&
              offsetof(clap_audio_port_info, port_type) == 272 &&
              offsetof(clap_audio_port_info, in_place_pair) == 280);
static_assert(sizeof(clap_plugin_audio_ports) == 16 && sizeof(clap_host_audio_ports) == 16);
// has_main_output at 288 and its channel count at 292 put main_output_port_type at 296, 304 bytes
// in all.
static_assert(sizeof(clap_audio_ports_config) == 304 &&
              offsetof(clap_audio_ports_config, has_main_input) == 268 &&
              offsetof(clap_audio_ports_config, main_input_channel_count) == 272 &&
              offsetof(clap_audio_ports_config, main_input_port_type) == 280 &&
              offsetof(clap_audio_ports_config, has_main_output) == 288 &&
              offsetof(clap_audio_ports_config, main_output_port_type) == 296);
static_assert(sizeof(clap_plugin_audio_ports_config) == 24 && sizeof(clap_host_audio_ports_config) == 8);
static_assert(sizeof(clap_plugin_audio_ports_activation) == 16);
