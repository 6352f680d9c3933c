/*
 * Declares the C layout of the note-port extension: the host asks the plug-in through
 * clap_plugin_note_ports for the port count and per-index port info, one direction at a time, and
 * the plug-in reaches the host's dialect query and rescan through clap_host_note_ports. The
 * static_asserts fix sizes and offsets to a 64-bit layout.
 */
#pragma once
// clap.note-ports: the plug-in's note ports and the note dialects each one takes. Plug-in
// count, get [main]; host supported_dialects, rescan [main].
#include "clap/abi/Plugin.h"

extern "C" {

inline constexpr char CLAP_EXT_NOTE_PORTS[] = "clap.note-ports";

// Dialect bits (clap_note_port_info.supported_dialects / preferred_dialect).
inline constexpr uint32_t CLAP_NOTE_DIALECT_CLAP = 1u << 0;
// Each dialect has its own bit, so a port that takes several dialects ORs them together in
// supported_dialects.
inline constexpr uint32_t CLAP_NOTE_DIALECT_MIDI = 1u << 1;
inline constexpr uint32_t CLAP_NOTE_DIALECT_MIDI_MPE = 1u << 2;
inline constexpr uint32_t CLAP_NOTE_DIALECT_MIDI2 = 1u << 3;

struct clap_note_port_info {
    clap_id id;
    uint32_t supported_dialects;
    uint32_t preferred_dialect;
    char name[CLAP_NAME_SIZE];
};
typedef clap_note_port_info clap_note_port_info_t;

struct clap_plugin_note_ports {
    uint32_t (*count)(const clap_plugin* plugin, bool is_input);
    // index runs from 0 to count(plugin, is_input) - 1, and is_input picks the list, so the same
    // index can name a different port on the input and output sides.
    bool (*get)(const clap_plugin* plugin, uint32_t index, bool is_input, clap_note_port_info* info);
};
typedef clap_plugin_note_ports clap_plugin_note_ports_t;

// clap_host_note_ports.rescan flags
inline constexpr uint32_t CLAP_NOTE_PORTS_RESCAN_ALL = 1u << 0;
// The rescan flags are separate bits, so one rescan call can combine them.
inline constexpr uint32_t CLAP_NOTE_PORTS_RESCAN_NAMES = 1u << 1;

struct clap_host_note_ports {
    uint32_t (*supported_dialects)(const clap_host* host);
    void (*rescan)(const clap_host* host, uint32_t flags);
};
typedef clap_host_note_ports clap_host_note_ports_t;

}  // extern "C"

// The three 4-byte fields before name add no padding, so name starts at 12, and 12 + 256 gives
// 268.
static_assert(sizeof(clap_note_port_info) == 268 && offsetof(clap_note_port_info, name) == 12);
// Each table holds two function pointers of 8 bytes, giving 16; this holds only on targets with
// 8-byte pointers.
static_assert(sizeof(clap_plugin_note_ports) == 16 && sizeof(clap_host_note_ports) == 16);
