#pragma once
// Basic types of the CLAP plug-in interface (version 1.2.x) as this host declares them:
// version triple, ids, fixed-point time, colours, text sizes, universal plug-in ids.
//
// The CLAP interface is a C ABI. These declarations are our own, written from the published
// documentation; structure and constant names stay those of the interface so that code reads
// like its documentation. Every structure's size and the offsets the host relies on are
// checked with static_assert against the x86-64 layout (LP64 / LLP64 alike: pointers 8 bytes,
// bool 1 byte, natural alignment).
//
// Thread tags used in the banners of these headers: [main] the host's main thread, [audio]
// the thread that runs process(), [any] any thread, [active] only while the plug-in is
// activated.
#include <cstddef>
#include <cstdint>

extern "C" {

// Version of the interface a structure was written against. Compatible when major >= 1.
struct clap_version {
    uint32_t major;
    uint32_t minor;
    uint32_t revision;
};
typedef clap_version clap_version_t;

// The version this host declares in every record it hands out.
inline constexpr uint32_t CLAP_VERSION_MAJOR = 1;
inline constexpr uint32_t CLAP_VERSION_MINOR = 2;
inline constexpr uint32_t CLAP_VERSION_REVISION = 10;
inline constexpr clap_version CLAP_VERSION = {CLAP_VERSION_MAJOR, CLAP_VERSION_MINOR,
                                              CLAP_VERSION_REVISION};

constexpr bool clap_version_is_compatible(clap_version v) { return v.major >= 1; }

typedef uint32_t clap_id;
inline constexpr clap_id CLAP_INVALID_ID = UINT32_MAX;

// Fixed sizes of the text fields inside structures (bytes, NUL included).
inline constexpr size_t CLAP_NAME_SIZE = 256;
inline constexpr size_t CLAP_PATH_SIZE = 1024;

// Musical and real time as 31-bit fixed point.
typedef int64_t clap_beattime;
typedef int64_t clap_sectime;
inline constexpr int64_t CLAP_BEATTIME_FACTOR = int64_t(1) << 31;
inline constexpr int64_t CLAP_SECTIME_FACTOR = int64_t(1) << 31;

// Seconds since 1970-01-01; 0 means unknown.
typedef uint64_t clap_timestamp;
typedef clap_timestamp clap_timestamp_t;
inline constexpr clap_timestamp CLAP_TIMESTAMP_UNKNOWN = 0;

struct clap_color {
    uint8_t alpha;
    uint8_t red;
    uint8_t green;
    uint8_t blue;
};
typedef clap_color clap_color_t;

// A plug-in of any format: abi is "clap", "vst2", "vst3", ...; id its format's id as text.
struct clap_universal_plugin_id {
    const char* abi;
    const char* id;
};
typedef clap_universal_plugin_id clap_universal_plugin_id_t;

}  // extern "C"

static_assert(sizeof(clap_version) == 12);
static_assert(sizeof(clap_color) == 4 && offsetof(clap_color, blue) == 3);
static_assert(sizeof(clap_universal_plugin_id) == 16);
