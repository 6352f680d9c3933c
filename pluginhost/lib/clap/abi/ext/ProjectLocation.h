/*
 * Declares the table through which the host hands the plug-in an array of num_elements location
 * elements. Each element gives a kind and, for tracks, a track_kind. It also carries an id, a
 * name, and optional index and color, whose validity flags marks. The asserts fix each field's
 * offset in the 64-bit layout.
 */
#pragma once
// clap.project-location/2: where the plug-in sits in the project, as a path of elements from
// the project down to the plug-in itself. Plug-in set [main].
#include "clap/abi/Plugin.h"

extern "C" {

inline constexpr char CLAP_EXT_PROJECT_LOCATION[] = "clap.project-location/2";

// clap_project_location_element.kind
inline constexpr uint32_t CLAP_PROJECT_LOCATION_PROJECT = 1;
inline constexpr uint32_t CLAP_PROJECT_LOCATION_TRACK_GROUP = 2;
inline constexpr uint32_t CLAP_PROJECT_LOCATION_TRACK = 3;
inline constexpr uint32_t CLAP_PROJECT_LOCATION_DEVICE = 4;
inline constexpr uint32_t CLAP_PROJECT_LOCATION_NESTED_DEVICE_CHAIN = 5;

// clap_project_location_element.track_kind
inline constexpr uint32_t CLAP_PROJECT_LOCATION_INSTUMENT_TRACK = 1;
inline constexpr uint32_t CLAP_PROJECT_LOCATION_AUDIO_TRACK = 2;
inline constexpr uint32_t CLAP_PROJECT_LOCATION_HYBRID_TRACK = 3;
inline constexpr uint32_t CLAP_PROJECT_LOCATION_RETURN_TRACK = 4;
inline constexpr uint32_t CLAP_PROJECT_LOCATION_MASTER_TRACK = 5;

// clap_project_location_element.flags
inline constexpr uint64_t CLAP_PROJECT_LOCATION_HAS_INDEX = 1u << 0;
// These bits say whether index and color hold real values. They are uint64_t to match the 8-byte
// flags field.
inline constexpr uint64_t CLAP_PROJECT_LOCATION_HAS_COLOR = 1u << 1;

// flags comes first as 8 bytes, so kind starts at 8, track_kind at 12, index at 16 and the id text
// at 20, with no padding.
struct clap_project_location_element {
    uint64_t flags;
    uint32_t kind;
    uint32_t track_kind;
    uint32_t index;
    char id[CLAP_PATH_SIZE];
    char name[CLAP_NAME_SIZE];
    clap_color color;
};
typedef clap_project_location_element clap_project_location_element_t;

struct clap_plugin_project_location {
    // path points to num_elements consecutive elements read as one sequence. A count of 0 passes
    // no elements.
    void (*set)(const clap_plugin* plugin, const clap_project_location_element* path, uint32_t num_elements);
};
typedef clap_plugin_project_location clap_plugin_project_location_t;

}  // extern "C"

// Worked layout: 20 + 1024 puts name at 1044, and 1044 + 256 puts color at 1300. color is 4 bytes,
// ending at 1304, a multiple of 8, so an array of elements needs no tail padding.
static_assert(sizeof(clap_project_location_element) == 1304);
static_assert(offsetof(clap_project_location_element, kind) == 8 &&
              offsetof(clap_project_location_element, index) == 16 &&
              offsetof(clap_project_location_element, id) == 20 &&
              offsetof(clap_project_location_element, name) == 1044 &&
              offsetof(clap_project_location_element, color) == 1300);
static_assert(sizeof(clap_plugin_project_location) == 8);
