/*
 * The host lists converters with count() and get_descriptor(), where each descriptor names a
 * source and a destination plug-in in any format, and builds one by its id with create(). The
 * converter turns a state read from a clap_istream into one written to a clap_ostream, or maps one
 * parameter, by normalized or by plain value, to the destination's id and value. It lives until
 * its own destroy() is called.
 */
#pragma once
// State converters ("clap.plugin-state-converter-factory/1"): objects that turn the saved
// state and the parameter values of one plug-in (of any format) into those of another.
// Every function [any]; a converter is freed with its destroy().
#include "clap/abi/Stream.h"

extern "C" {

inline constexpr char CLAP_PLUGIN_STATE_CONVERTER_FACTORY_ID[] = "clap.plugin-state-converter-factory/1";

struct clap_plugin_state_converter_descriptor {
    clap_version_t clap_version;
    // Each universal id is two pointers (16 bytes), so src starts at 16 after the padded version
    // and dst at 32.
    clap_universal_plugin_id src_plugin_id;
    clap_universal_plugin_id dst_plugin_id;
    const char* id;
    const char* name;
    const char* vendor;
    const char* version;
    const char* description;
};
typedef clap_plugin_state_converter_descriptor clap_plugin_state_converter_descriptor_t;

struct clap_plugin_state_converter {
    const clap_plugin_state_converter_descriptor* desc;
    void* converter_data;
    void (*destroy)(clap_plugin_state_converter* converter);
    // On failure a NUL-terminated message goes into error_buffer (error_buffer_size bytes).
    bool (*convert_state)(clap_plugin_state_converter* converter, const clap_istream* src,
                          const clap_ostream* dst, char* error_buffer, size_t error_buffer_size);
    // The destination id and value are written through the two out pointers; the bool answer is
    // the call's result.
    bool (*convert_normalized_value)(clap_plugin_state_converter* converter, clap_id src_param_id,
                                     double src_normalized_value, clap_id* dst_param_id,
                                     double* dst_normalized_value);
    bool (*convert_plain_value)(clap_plugin_state_converter* converter, clap_id src_param_id,
                                double src_plain_value, clap_id* dst_param_id, double* dst_plain_value);
};
typedef clap_plugin_state_converter clap_plugin_state_converter_t;

struct clap_plugin_state_converter_factory {
    uint32_t (*count)(const clap_plugin_state_converter_factory* factory);
    const clap_plugin_state_converter_descriptor* (*get_descriptor)(
        const clap_plugin_state_converter_factory* factory, uint32_t index);
    clap_plugin_state_converter* (*create)(const clap_plugin_state_converter_factory* factory,
                                           const char* converter_id);
};
typedef clap_plugin_state_converter_factory clap_plugin_state_converter_factory_t;

}  // extern "C"

// 48 for id plus five text pointers of 8 bytes gives 88.
static_assert(sizeof(clap_plugin_state_converter_descriptor) == 88 &&
              offsetof(clap_plugin_state_converter_descriptor, src_plugin_id) == 16 &&
              offsetof(clap_plugin_state_converter_descriptor, dst_plugin_id) == 32 &&
              offsetof(clap_plugin_state_converter_descriptor, id) == 48);
// Six 8-byte pointers: desc, converter_data and four functions.
static_assert(sizeof(clap_plugin_state_converter) == 48);
static_assert(sizeof(clap_plugin_state_converter_factory) == 24);
