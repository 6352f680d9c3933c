/*
 * A host that finds this factory under either id lists its providers with count() and
 * get_descriptor() and builds one by id with create(), handing it an indexer the host made.
 * Through that indexer the provider reports the file types, locations and sound packs it knows,
 * and each get_metadata() call for one location reports that location's presets into a receiver.
 * The indexer and the receiver each carry a void pointer (indexer_data, receiver_data) that only
 * the host reads. The static_asserts at the end pin the x86-64 size and offsets of every record.
 */
#pragma once
// Preset discovery ("clap.preset-discovery-factory/2", older "…/draft-2" of the same layout):
// providers that declare preset file types, locations and sound packs to an indexer the host
// makes, and read the metadata of the presets in a location. Factory functions [any];
// provider and indexer are not thread-safe: one thread at a time.
#include "clap/abi/Types.h"

extern "C" {

inline constexpr char CLAP_PRESET_DISCOVERY_FACTORY_ID[] = "clap.preset-discovery-factory/2";
// Same layout as the current id, so a factory found under either string is used as one
// clap_preset_discovery_factory.
inline constexpr char CLAP_PRESET_DISCOVERY_FACTORY_ID_COMPAT[] = "clap.preset-discovery-factory/draft-2";

// clap_preset_discovery_location.kind
inline constexpr uint32_t CLAP_PRESET_DISCOVERY_LOCATION_FILE = 0;
// Plain values, not bits: a location has one kind, and that kind decides how its location text is
// read.
inline constexpr uint32_t CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN = 1;

// Location, sound-pack and preset flags.
inline constexpr uint32_t CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT = 1u << 0;
// Single bits meant to be OR-ed, e.g. factory content marked favourite is 1u << 0 | 1u << 3 = 9.
inline constexpr uint32_t CLAP_PRESET_DISCOVERY_IS_USER_CONTENT = 1u << 1;
inline constexpr uint32_t CLAP_PRESET_DISCOVERY_IS_DEMO_CONTENT = 1u << 2;
inline constexpr uint32_t CLAP_PRESET_DISCOVERY_IS_FAVORITE = 1u << 3;

// Made by the host for one get_metadata() call; the provider calls it during that call.
struct clap_preset_discovery_metadata_receiver {
    // Host state behind the receiver; the provider reaches it only through the receiver pointer
    // each function takes.
    void* receiver_data;
    void (*on_error)(const clap_preset_discovery_metadata_receiver* receiver, int32_t os_error,
                     const char* error_message);
    // Takes the preset's name and a load_key; the bool answer goes back to the provider.
    bool (*begin_preset)(const clap_preset_discovery_metadata_receiver* receiver, const char* name,
                         const char* load_key);
    void (*add_plugin_id)(const clap_preset_discovery_metadata_receiver* receiver,
                          const clap_universal_plugin_id* plugin_id);
    void (*set_soundpack_id)(const clap_preset_discovery_metadata_receiver* receiver,
                             const char* soundpack_id);
    void (*set_flags)(const clap_preset_discovery_metadata_receiver* receiver, uint32_t flags);
    void (*add_creator)(const clap_preset_discovery_metadata_receiver* receiver, const char* creator);
    void (*set_description)(const clap_preset_discovery_metadata_receiver* receiver,
                            const char* description);
    // Both are clap_timestamp seconds, with CLAP_TIMESTAMP_UNKNOWN (0) for a time that is not
    // known.
    void (*set_timestamps)(const clap_preset_discovery_metadata_receiver* receiver,
                           clap_timestamp creation_time, clap_timestamp modification_time);
    void (*add_feature)(const clap_preset_discovery_metadata_receiver* receiver, const char* feature);
    void (*add_extra_info)(const clap_preset_discovery_metadata_receiver* receiver, const char* key,
                           const char* value);
};
typedef clap_preset_discovery_metadata_receiver clap_preset_discovery_metadata_receiver_t;

struct clap_preset_discovery_filetype {
    const char* name;
    const char* description;
    const char* file_extension;  // without the dot; empty or null matches every file
};
typedef clap_preset_discovery_filetype clap_preset_discovery_filetype_t;

struct clap_preset_discovery_location {
    uint32_t flags;
    const char* name;
    uint32_t kind;
    const char* location;  // a path for FILE, null for PLUGIN
};
typedef clap_preset_discovery_location clap_preset_discovery_location_t;

struct clap_preset_discovery_soundpack {
    uint32_t flags;
    const char* id;
    const char* name;
    const char* description;
    const char* homepage_url;
    const char* vendor;
    const char* image_path;
    // Sits at offset 56: flags padded to 8 bytes, then six 8-byte pointers end at 56.
    clap_timestamp release_timestamp;
};
typedef clap_preset_discovery_soundpack clap_preset_discovery_soundpack_t;

struct clap_preset_discovery_provider_descriptor {
    clap_version_t clap_version;
    const char* id;
    const char* name;
    const char* vendor;
};
typedef clap_preset_discovery_provider_descriptor clap_preset_discovery_provider_descriptor_t;

struct clap_preset_discovery_provider {
    const clap_preset_discovery_provider_descriptor* desc;
    void* provider_data;
    // Declares file types, locations and sound packs through the indexer.
    bool (*init)(const clap_preset_discovery_provider* provider);
    void (*destroy)(const clap_preset_discovery_provider* provider);
    // location_kind and location identify the location to read, in the form a declared
    // clap_preset_discovery_location gives them (kind, and path or null); presets go out through
    // metadata_receiver.
    bool (*get_metadata)(const clap_preset_discovery_provider* provider, uint32_t location_kind,
                         const char* location,
                         const clap_preset_discovery_metadata_receiver* metadata_receiver);
    const void* (*get_extension)(const clap_preset_discovery_provider* provider, const char* extension_id);
};
typedef clap_preset_discovery_provider clap_preset_discovery_provider_t;

// Made by the host; must outlive the provider created with it.
struct clap_preset_discovery_indexer {
    clap_version_t clap_version;
    const char* name;
    const char* vendor;
    const char* url;
    const char* version;
    // At offset 48: the 12-byte clap_version padded to 16, then four text pointers fill 16..48.
    void* indexer_data;
    bool (*declare_filetype)(const clap_preset_discovery_indexer* indexer,
                             const clap_preset_discovery_filetype* filetype);
    bool (*declare_location)(const clap_preset_discovery_indexer* indexer,
                             const clap_preset_discovery_location* location);
    bool (*declare_soundpack)(const clap_preset_discovery_indexer* indexer,
                              const clap_preset_discovery_soundpack* soundpack);
    const void* (*get_extension)(const clap_preset_discovery_indexer* indexer, const char* extension_id);
};
typedef clap_preset_discovery_indexer clap_preset_discovery_indexer_t;

struct clap_preset_discovery_factory {
    // Indices run from 0 to count() - 1; a descriptor's id is the text create() expects as
    // provider_id.
    uint32_t (*count)(const clap_preset_discovery_factory* factory);
    const clap_preset_discovery_provider_descriptor* (*get_descriptor)(
        const clap_preset_discovery_factory* factory, uint32_t index);
    // The provider is freed with its destroy().
    const clap_preset_discovery_provider* (*create)(const clap_preset_discovery_factory* factory,
                                                    const clap_preset_discovery_indexer* indexer,
                                                    const char* provider_id);
};
typedef clap_preset_discovery_factory clap_preset_discovery_factory_t;

}  // extern "C"

// Eleven 8-byte pointers: receiver_data plus ten function pointers, 88 bytes.
static_assert(sizeof(clap_preset_discovery_metadata_receiver) == 88);
static_assert(sizeof(clap_preset_discovery_filetype) == 24);
// flags (4) plus 4 padding bytes put name at 8; kind at 16 needs 4 padding bytes so that location
// lands at 24, 32 in total.
static_assert(sizeof(clap_preset_discovery_location) == 32 &&
              offsetof(clap_preset_discovery_location, kind) == 16 &&
              offsetof(clap_preset_discovery_location, location) == 24);
static_assert(sizeof(clap_preset_discovery_soundpack) == 64 &&
              offsetof(clap_preset_discovery_soundpack, release_timestamp) == 56);
// 12-byte version padded to 16 plus three pointers gives 40.
static_assert(sizeof(clap_preset_discovery_provider_descriptor) == 40);
static_assert(sizeof(clap_preset_discovery_provider) == 48);
// The four function pointers after indexer_data at 48 run to 88.
static_assert(sizeof(clap_preset_discovery_indexer) == 88 &&
              offsetof(clap_preset_discovery_indexer, indexer_data) == 48);
static_assert(sizeof(clap_preset_discovery_factory) == 24);
