#pragma once

// Vst3EventConversion: the translation between the engine's list A / list B records
// (PluginAudioEvent, see host/PluginAudioSlotLayout.h) and VST 3 events, as the VST 3 instance's
// process call uses it. No allocation, no lock: the audio thread calls all of it.
//
// Records come from another process and events from a plug-in; neither is trusted. Input: the
// sample offset is kept inside the block, a SysEx count inside its 16-byte field, a channel over
// 15 or a key over 127 drops the event, velocities and values are brought into their range (NaN
// reads as 0). Output: a channel over 15 drops the event, a pitch over 127 drops it with a
// report, velocities and pressures outside 0..1 are reported and clamped or rescaled, and the
// note expressions find their key through the table of notes the plug-in has on.

#include <cstdint>

#include "host/PluginAudioSlotLayout.h"
#include "pluginterfaces/vst/ivstevents.h"

namespace vst3_event_conversion {

// What one list A record becomes.
struct InputResult
{
    enum Kind
    {
        None,             // nothing (unknown type or status, or a dropped event)
        Event,            // event holds a VST 3 event for the input list
        Controller,       // a MIDI controller: channel, number, value 0..1
        ChannelPressure,  // channel, value 0..1
        PitchBend,        // channel, value 0..1 (8192 / 16383 is the centre)
        ProgramChange,    // number = the program
    };
    Kind kind = None;
    Steinberg::Vst::Event event{};
    int32_t channel = 0;
    int32_t number = 0;
    double value = 0.0;
};

// The note id the host gives the notes it sends: channel * 256 + key.
constexpr int32_t hostNoteId(int32_t channel, int32_t key)
{
    return channel * 256 + key;
}

// A record's sample offset inside a block of frames frames (0 .. frames - 1).
int32_t blockOffset(int32_t offset, int32_t frames);

// Converts one list A record. A SysEx event's bytes point into the record itself, which must
// outlive the process call.
void fromEngineEvent(const PluginAudioEvent& record, int32_t frames, InputResult& out);

// The notes the plug-in has sent and not yet ended (note id, channel, pitch), so that its note
// expressions find their key. At most kCapacity notes are tracked.
struct OutputNoteTable
{
    static constexpr int32_t kCapacity = 64;
    struct Entry
    {
        int32_t noteId;
        int16_t channel;
        int16_t pitch;
    };
    Entry entries[kCapacity] = {};
    int32_t count = 0;

    void noteOn(int32_t noteId, int16_t channel, int16_t pitch);
    void noteOff(int16_t channel, int16_t pitch);
    const Entry* find(int32_t noteId) const;
};

// The kinds of output misbehaviour, each reported once per instance.
enum class OutputProblem
{
    NoteOnPitch,
    NoteOffPitch,
    PolyPressurePitch,
    NoteOnVelocity,
    NoteOffVelocity,
    PolyPressureValue,
};

// Told about each problem found (the value is the offending pitch, velocity or pressure).
class OutputReporter
{
public:
    virtual void reportOutputProblem(OutputProblem problem, double value) = 0;

protected:
    ~OutputReporter() = default;
};

// Converts one output event of the plug-in into a list B record; false when the event makes no
// record. frames is the block's frame count (the record's offset stays inside it).
bool toEngineEvent(const Steinberg::Vst::Event& event, int32_t frames, OutputNoteTable& notes,
                   OutputReporter& reporter, PluginAudioEvent& out);

// The list B record of a gain-reduction value (type 10, offset 0, the value at byte 8).
void gainReductionRecord(double decibels, PluginAudioEvent& out);

}  // namespace vst3_event_conversion
