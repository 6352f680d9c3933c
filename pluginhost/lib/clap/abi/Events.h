#pragma once
// Events exchanged with process() (and params.flush / flush-events): a common header followed
// by the type's fields. Input lists belong to the host and are read by the plug-in during the
// call; output lists belong to the host and are written through try_push during the call.
// Space 0 (CLAP_CORE_EVENT_SPACE_ID) holds the core types below.
#include "clap/abi/Types.h"

extern "C" {

struct clap_event_header {
    uint32_t size;      // whole event in bytes, header included
    uint32_t time;      // sample offset inside the block
    uint16_t space_id;  // event space; 0 is the core space
    uint16_t type;      // type inside the space
    uint32_t flags;     // clap_event_flags
};
typedef clap_event_header clap_event_header_t;

inline constexpr uint16_t CLAP_CORE_EVENT_SPACE_ID = 0;

// clap_event_header.flags
inline constexpr uint32_t CLAP_EVENT_IS_LIVE = 1u << 0;
inline constexpr uint32_t CLAP_EVENT_DONT_RECORD = 1u << 1;

// Core event types.
inline constexpr uint16_t CLAP_EVENT_NOTE_ON = 0;
inline constexpr uint16_t CLAP_EVENT_NOTE_OFF = 1;
inline constexpr uint16_t CLAP_EVENT_NOTE_CHOKE = 2;
inline constexpr uint16_t CLAP_EVENT_NOTE_END = 3;
inline constexpr uint16_t CLAP_EVENT_NOTE_EXPRESSION = 4;
inline constexpr uint16_t CLAP_EVENT_PARAM_VALUE = 5;
inline constexpr uint16_t CLAP_EVENT_PARAM_MOD = 6;
inline constexpr uint16_t CLAP_EVENT_PARAM_GESTURE_BEGIN = 7;
inline constexpr uint16_t CLAP_EVENT_PARAM_GESTURE_END = 8;
inline constexpr uint16_t CLAP_EVENT_TRANSPORT = 9;
inline constexpr uint16_t CLAP_EVENT_MIDI = 10;
inline constexpr uint16_t CLAP_EVENT_MIDI_SYSEX = 11;
inline constexpr uint16_t CLAP_EVENT_MIDI2 = 12;

// Note on, off, choke and end. -1 in note_id, port_index, channel or key is a wildcard.
struct clap_event_note {
    clap_event_header header;
    int32_t note_id;
    int16_t port_index;
    int16_t channel;  // 0..15
    int16_t key;      // 0..127
    double velocity;  // 0..1
};
typedef clap_event_note clap_event_note_t;

// clap_event_note_expression.expression_id
inline constexpr int32_t CLAP_NOTE_EXPRESSION_VOLUME = 0;      // 0 < x <= 4, plain gain
inline constexpr int32_t CLAP_NOTE_EXPRESSION_PAN = 1;         // 0 left, 0.5 centre, 1 right
inline constexpr int32_t CLAP_NOTE_EXPRESSION_TUNING = 2;      // semitones, -120..120
inline constexpr int32_t CLAP_NOTE_EXPRESSION_VIBRATO = 3;     // 0..1
inline constexpr int32_t CLAP_NOTE_EXPRESSION_EXPRESSION = 4;  // 0..1
inline constexpr int32_t CLAP_NOTE_EXPRESSION_BRIGHTNESS = 5;  // 0..1
inline constexpr int32_t CLAP_NOTE_EXPRESSION_PRESSURE = 6;    // 0..1

struct clap_event_note_expression {
    clap_event_header header;
    int32_t expression_id;
    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;
    double value;
};
typedef clap_event_note_expression clap_event_note_expression_t;

struct clap_event_param_value {
    clap_event_header header;
    clap_id param_id;
    void* cookie;  // clap_param_info.cookie, or null
    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;
    double value;  // plain value
};
typedef clap_event_param_value clap_event_param_value_t;

struct clap_event_param_mod {
    clap_event_header header;
    clap_id param_id;
    void* cookie;
    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;
    double amount;  // plain offset added to the value
};
typedef clap_event_param_mod clap_event_param_mod_t;

struct clap_event_param_gesture {
    clap_event_header header;
    clap_id param_id;
};
typedef clap_event_param_gesture clap_event_param_gesture_t;

// clap_event_transport.flags
inline constexpr uint32_t CLAP_TRANSPORT_HAS_TEMPO = 1u << 0;
inline constexpr uint32_t CLAP_TRANSPORT_HAS_BEATS_TIMELINE = 1u << 1;
inline constexpr uint32_t CLAP_TRANSPORT_HAS_SECONDS_TIMELINE = 1u << 2;
inline constexpr uint32_t CLAP_TRANSPORT_HAS_TIME_SIGNATURE = 1u << 3;
inline constexpr uint32_t CLAP_TRANSPORT_IS_PLAYING = 1u << 4;
inline constexpr uint32_t CLAP_TRANSPORT_IS_RECORDING = 1u << 5;
inline constexpr uint32_t CLAP_TRANSPORT_IS_LOOP_ACTIVE = 1u << 6;
inline constexpr uint32_t CLAP_TRANSPORT_IS_WITHIN_PRE_ROLL = 1u << 7;

struct clap_event_transport {
    clap_event_header header;
    uint32_t flags;
    clap_beattime song_pos_beats;
    clap_sectime song_pos_seconds;
    double tempo;      // beats per minute
    double tempo_inc;  // per sample
    clap_beattime loop_start_beats;
    clap_beattime loop_end_beats;
    clap_sectime loop_start_seconds;
    clap_sectime loop_end_seconds;
    clap_beattime bar_start;
    int32_t bar_number;
    uint16_t tsig_num;
    uint16_t tsig_denom;
};
typedef clap_event_transport clap_event_transport_t;

struct clap_event_midi {
    clap_event_header header;
    uint16_t port_index;
    uint8_t data[3];
};
typedef clap_event_midi clap_event_midi_t;

// The buffer belongs to the sender and is valid for the call only.
struct clap_event_midi_sysex {
    clap_event_header header;
    uint16_t port_index;
    const uint8_t* buffer;
    uint32_t size;
};
typedef clap_event_midi_sysex clap_event_midi_sysex_t;

struct clap_event_midi2 {
    clap_event_header header;
    uint16_t port_index;
    uint32_t data[4];
};
typedef clap_event_midi2 clap_event_midi2_t;

// Input list, owned by the host. get() with index < size(); the event stays valid for the call.
struct clap_input_events {
    void* ctx;
    uint32_t (*size)(const clap_input_events* list);
    const clap_event_header* (*get)(const clap_input_events* list, uint32_t index);
};
typedef clap_input_events clap_input_events_t;

// Output list, owned by the host. try_push copies the event; false when it cannot be stored.
struct clap_output_events {
    void* ctx;
    bool (*try_push)(const clap_output_events* list, const clap_event_header* event);
};
typedef clap_output_events clap_output_events_t;

}  // extern "C"

static_assert(sizeof(clap_event_header) == 16);
static_assert(offsetof(clap_event_header, time) == 4 && offsetof(clap_event_header, space_id) == 8 &&
              offsetof(clap_event_header, type) == 10 && offsetof(clap_event_header, flags) == 12);
static_assert(sizeof(clap_event_note) == 40 && offsetof(clap_event_note, note_id) == 16 &&
              offsetof(clap_event_note, port_index) == 20 && offsetof(clap_event_note, channel) == 22 &&
              offsetof(clap_event_note, key) == 24 && offsetof(clap_event_note, velocity) == 32);
static_assert(sizeof(clap_event_note_expression) == 40 &&
              offsetof(clap_event_note_expression, note_id) == 20 &&
              offsetof(clap_event_note_expression, key) == 28 &&
              offsetof(clap_event_note_expression, value) == 32);
static_assert(sizeof(clap_event_param_value) == 56 && offsetof(clap_event_param_value, cookie) == 24 &&
              offsetof(clap_event_param_value, note_id) == 32 &&
              offsetof(clap_event_param_value, key) == 40 && offsetof(clap_event_param_value, value) == 48);
static_assert(sizeof(clap_event_param_mod) == 56 && offsetof(clap_event_param_mod, amount) == 48);
static_assert(sizeof(clap_event_param_gesture) == 20);
static_assert(sizeof(clap_event_transport) == 104);
static_assert(offsetof(clap_event_transport, flags) == 16 &&
              offsetof(clap_event_transport, song_pos_beats) == 24 &&
              offsetof(clap_event_transport, tempo) == 40 &&
              offsetof(clap_event_transport, loop_start_beats) == 56 &&
              offsetof(clap_event_transport, bar_start) == 88 &&
              offsetof(clap_event_transport, bar_number) == 96 &&
              offsetof(clap_event_transport, tsig_num) == 100 &&
              offsetof(clap_event_transport, tsig_denom) == 102);
static_assert(sizeof(clap_event_midi) == 24 && offsetof(clap_event_midi, data) == 18);
static_assert(sizeof(clap_event_midi_sysex) == 40 && offsetof(clap_event_midi_sysex, buffer) == 24 &&
              offsetof(clap_event_midi_sysex, size) == 32);
static_assert(sizeof(clap_event_midi2) == 36 && offsetof(clap_event_midi2, data) == 20);
static_assert(sizeof(clap_input_events) == 24 && sizeof(clap_output_events) == 16);
