#pragma once

// ClapEventConversion: the translation between the engine's shared-memory audio records
// (PluginAudioEvent, PluginParameterChange, PluginTransportInfo) and CLAP events, as the CLAP
// instance's process call uses it. Pure functions: no allocation, no lock, no state, so the
// audio thread may call every one of them.
//
// The records come from another process and the CLAP events from a plug-in; both are checked,
// not trusted: times are kept inside the block, SysEx counts inside their 16-byte field, an
// unknown note-expression kind is dropped, and a CLAP event is read only when its header says
// it is as large as its type.

#include <cstdint>

#include "clap/ClapParamRecord.h"
#include "clap/abi/Events.h"
#include "clap/abi/Process.h"
#include "clap/abi/ext/Params.h"
#include "host/PluginAudioSlotLayout.h"

// Room for any CLAP event the host makes from one record.
union ClapHostEvent
{
    clap_event_header header;
    clap_event_note note;
    clap_event_note_expression expression;
    clap_event_midi midi;
    clap_event_midi_sysex sysex;
    clap_event_param_value paramValue;
    clap_event_param_mod paramMod;
};

enum class NoteExpressionKind : uint8_t
{
    Volume = 0,
    Pan = 1,
    Tuning = 2,
    Brightness = 3,
    Pressure = 4,
};

namespace clap_event_conversion {

// The sample offset of a record (or a parameter change's offset bits) as a CLAP time inside a
// block of frames frames: negative offsets become 0, offsets past the block its last frame.
uint32_t blockTime(int32_t offset, uint32_t frames);

// The CLAP event for a list A record in the given note dialect (CLAP_NOTE_DIALECT_*); false
// when the record makes none (an unknown type or expression kind). A SysEx event's buffer
// points into the record itself, which must outlive the event.
bool fromEngineEvent(const PluginAudioEvent& record, uint32_t noteDialect, uint32_t frames,
                     ClapHostEvent& out);

// The value or modulation event for a list C record of the parameter info describes.
void fromParameterChange(const PluginParameterChange& change, const ClapParamRecord& info,
                         uint32_t frames, ClapHostEvent& out);

// The list B record for a plug-in's note, expression, MIDI or SysEx event (core space; the
// caller handles parameter events and the space check). False when the event is dropped: its
// type is not one of these, it is shorter than its type, or its values are out of range.
bool toEngineEvent(const clap_event_header& event, PluginAudioEvent& out);

// A list B record for a parameter event of the plug-in: value (normalised), gesture begin
// or end. listIndex is the parameter's index in the instance's list.
void parameterValueRecord(uint32_t id, int32_t listIndex, double normalised, bool record,
                          uint32_t time, PluginAudioEvent& out);
void parameterGestureRecord(bool begin, uint32_t id, int32_t listIndex, uint32_t time,
                            PluginAudioEvent& out);
void gainAdjustmentRecord(double decibels, PluginAudioEvent& out);

// (value - min) / (max - min) clamped to 0..1; 0 when the bounds are equal or NaN.
double normalisedValue(double value, const ClapParamRecord& info);

// x 2^31 rounded to nearest, halves away from zero; the int64 minimum when out of range.
int64_t toFixedPoint(double value);

// Fills the CLAP transport from the slot's transport block and answers its steady time.
void fillTransport(const PluginTransportInfo& info, clap_event_transport& transport,
                   int64_t& steadyTime);

// The engine's result for the plug-in's status: 0 stop, 1 go on, 2 go on while not quiet.
int32_t processResult(clap_process_status status, bool firstFlag, bool editorOpen);

}  // namespace clap_event_conversion
