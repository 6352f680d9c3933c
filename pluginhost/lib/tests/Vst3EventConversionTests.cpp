// The engine's list A / list B records against VST 3 events, both ways: tables of records and
// the events or routes they make, hostile fields, and the plug-in's output checks.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "pluginterfaces/vst/ivstmidicontrollers.h"
#include "pluginterfaces/vst/ivstnoteexpression.h"
#include "support/ClapProcessFixture.h"
#include "vst3/Vst3EventConversion.h"

namespace zelvor_test {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;
namespace conversion = vst3_event_conversion;
using Kind = conversion::InputResult::Kind;

// Checks both conversion directions between the engine's PluginAudioEvent records and VST 3
// events. fromEngineEvent turns one record into an InputResult: a VST 3 Event, a route
// (controller, channel pressure, pitch bend, program change) or nothing. describe flattens that
// result to one string, so each table row compares a single line. toEngineEvent goes the other way
// through an OutputNoteTable, which remembers the ids of note-ons so later expressions can find
// their channel and key. It reports out-of-range values through an OutputReporter. Every call here
// passes a block of kFrames samples, which keeps offsets in 0..255.
constexpr int32_t kFrames = 256;

// Reads a T at a byte offset of the record with memcpy, so a field with no named member can be
// checked without alignment or aliasing trouble. The tests read the int32 at offset 8 (note id)
// and the double there (gain).
template <typename T>
T field(const PluginAudioEvent& record, size_t offset)
{
    T value;
    std::memcpy(&value, reinterpret_cast<const uint8_t*>(&record) + offset, sizeof(T));
    return value;
}

// A readable form of an input result.
std::string describe(const conversion::InputResult& r)
{
    char text[160];
    const Event& e = r.event;
    switch (r.kind) {
    case Kind::None:
        return "none";
    case Kind::Controller:
        std::snprintf(text, sizeof(text), "cc ch=%d n=%d v=%.4f", r.channel, r.number, r.value);
        return text;
    case Kind::ChannelPressure:
        std::snprintf(text, sizeof(text), "pressure ch=%d v=%.4f", r.channel, r.value);
        return text;
    case Kind::PitchBend:
        std::snprintf(text, sizeof(text), "bend ch=%d v=%.6f", r.channel, r.value);
        return text;
    case Kind::ProgramChange:
        std::snprintf(text, sizeof(text), "program %d", r.number);
        return text;
    case Kind::Event:
        // Only Kind::Event leaves the first switch; the second formats the event by its VST 3
        // type.
        break;
    }
    switch (e.type) {
    case Event::kNoteOnEvent:
        std::snprintf(text, sizeof(text), "on@%d ch=%d p=%d v=%.4f id=%d len=%d", e.sampleOffset, e.noteOn.channel,
                      e.noteOn.pitch, e.noteOn.velocity, e.noteOn.noteId, e.noteOn.length);
        return text;
    case Event::kNoteOffEvent:
        std::snprintf(text, sizeof(text), "off@%d ch=%d p=%d v=%.4f id=%d", e.sampleOffset, e.noteOff.channel,
                      e.noteOff.pitch, e.noteOff.velocity, e.noteOff.noteId);
        return text;
    case Event::kPolyPressureEvent:
        std::snprintf(text, sizeof(text), "poly@%d ch=%d p=%d v=%.4f id=%d", e.sampleOffset, e.polyPressure.channel,
                      e.polyPressure.pitch, e.polyPressure.pressure, e.polyPressure.noteId);
        return text;
    case Event::kNoteExpressionValueEvent:
        std::snprintf(text, sizeof(text), "expr@%d type=%u id=%d v=%.4f", e.sampleOffset,
                      e.noteExpressionValue.typeId, e.noteExpressionValue.noteId, e.noteExpressionValue.value);
        return text;
    case Event::kDataEvent:
        std::snprintf(text, sizeof(text), "sysex@%d size=%u", e.sampleOffset, e.data.size);
        return text;
    // A type the conversion should never make prints as other, so the comparison fails.
    default:
        return "other";
    }
}

// One record in, one describe line out, so a table row is just a record and its expected string.
std::string convert(const PluginAudioEvent& record)
{
    conversion::InputResult result;
    conversion::fromEngineEvent(record, kFrames, result);
    return describe(result);
}

TEST(Vst3EventConversion, EngineRecordsBecomeEventsOrRoutes)
{
    struct Case
    {
        PluginAudioEvent record;
        const char* expected;
    };
    // Expected note ids follow channel × 256 + key: channel 3 with key 64 gives 832, channel 1
    // with key 60 gives 316. 7-bit values divide by 127, so 64 gives 0.5039, and a note-on
    // velocity of 0 becomes 0.0079. The 14-bit bend divides by 16383: LSB 0 with MSB 0x40 is 8192,
    // giving 0.500031.
    const Case cases[] = {
        {midiRecord(5, 0x93, 0x40, 0x00), "on@5 ch=3 p=64 v=0.0079 id=832 len=-1"},
        {midiRecord(0, 0x90, 60, 127), "on@0 ch=0 p=60 v=1.0000 id=60 len=-1"},
        {midiRecord(1, 0x81, 60, 64), "off@1 ch=1 p=60 v=0.5039 id=316"},
        {midiRecord(2, 0xA2, 61, 127), "poly@2 ch=2 p=61 v=1.0000 id=573"},
        {midiRecord(3, 0xB4, 7, 127), "cc ch=4 n=7 v=1.0000"},
        {midiRecord(3, 0xB4, 0x87, 0xFF), "cc ch=4 n=7 v=1.0000"},
        {midiRecord(0, 0xC0, 5, 0), "program 5"},
        {midiRecord(0, 0xD1, 64, 0), "pressure ch=1 v=0.5039"},
        {midiRecord(0, 0xE0, 0x7F, 0x7F), "bend ch=0 v=1.000000"},
        {midiRecord(0, 0xE0, 0x00, 0x40), "bend ch=0 v=0.500031"},
        {midiRecord(0, 0xF0, 1, 2), "none"},
        {midiRecord(0, 0x40, 1, 2), "none"},
        // Keys above 127 in raw MIDI are no keys.
        {midiRecord(0, 0x90, 0x80, 100), "none"},
        {noteRecord(PluginAudioEventType::NoteOn, 7, 99, 2, 64, 0.5f), "on@7 ch=2 p=64 v=0.5000 id=576 len=-1"},
        {noteRecord(PluginAudioEventType::NoteOff, 8, 99, 15, 127, 0.25f), "off@8 ch=15 p=127 v=0.2500 id=3967"},
        // Channel over 15 or key over 127: dropped.
        {noteRecord(PluginAudioEventType::NoteOn, 0, 99, 16, 64, 0.5f), "none"},
        {noteRecord(PluginAudioEventType::NoteOff, 0, 99, 0, 128, 0.5f), "none"},
        {noteRecord(PluginAudioEventType::NoteOn, 0, 99, -1, 64, 0.5f), "none"},
        // Velocities out of range or NaN are brought into 0..1.
        {noteRecord(PluginAudioEventType::NoteOn, 0, 99, 0, 1, 7.0f), "on@0 ch=0 p=1 v=1.0000 id=1 len=-1"},
        {noteRecord(PluginAudioEventType::NoteOn, 0, 99, 0, 1, std::numeric_limits<float>::quiet_NaN()),
         "on@0 ch=0 p=1 v=0.0000 id=1 len=-1"},
        // Offsets stay inside the block.
        {noteRecord(PluginAudioEventType::NoteOn, 300, 99, 0, 1, 0.5f), "on@255 ch=0 p=1 v=0.5000 id=1 len=-1"},
        {noteRecord(PluginAudioEventType::NoteOn, -3, 99, 0, 1, 0.5f), "on@0 ch=0 p=1 v=0.5000 id=1 len=-1"},
        {expressionRecord(0, 1, 60, 2.0f, 0), "expr@0 type=0 id=316 v=1.0000"},
        {expressionRecord(0, 1, 60, 1.0f, 0), "expr@0 type=0 id=316 v=0.2500"},
        {expressionRecord(0, 1, 60, 0.0f, 1), "expr@0 type=1 id=316 v=0.5000"},
        {expressionRecord(0, 1, 60, 120.0f, 2), "expr@0 type=2 id=316 v=1.0000"},
        {expressionRecord(0, 1, 60, -1.0f, 3), "expr@0 type=5 id=316 v=0.0000"},
        {expressionRecord(0, 1, 60, 0.75f, 4), "poly@0 ch=1 p=60 v=0.7500 id=316"},
        {expressionRecord(0, 1, 60, 0.75f, 9), "none"},
        {expressionRecord(0, 16, 60, 0.75f, 0), "none"},
        {sysexRecord(4, {0xF0, 1, 2, 0xF7}, 4), "sysex@4 size=4"},
        // A length byte beyond the 16-byte field is cut to it.
        {sysexRecord(4, {0xF0, 1, 2, 0xF7}, 200), "sysex@4 size=16"},
        {typedRecord(4, 0), "none"},
        {typedRecord(10, 0), "none"},
        {typedRecord(-1, 0), "none"},
    };
    // The rows also fix these rules. Controller data bytes lose their top bit (0x87, 0xFF give
    // controller 7 at 1.0), while a note key of 0x80 drops the note. Status 0xF0, or a byte
    // without the status bit, gives nothing. Expression kinds 0 to 3 become VST 3 types 0, 1, 2
    // and 5, kind 4 becomes a poly pressure, and kind 9 gives nothing. Unknown record types give
    // nothing.
    for (const Case& c : cases)
        EXPECT_EQ(convert(c.record), c.expected) << zelvor_test::describe(c.record);
}

TEST(Vst3EventConversion, ASysExEventPointsIntoItsRecord)
{
    const PluginAudioEvent record = sysexRecord(0, {0xF0, 0x7E, 0xF7}, 3);
    conversion::InputResult result;
    conversion::fromEngineEvent(record, kFrames, result);
    ASSERT_EQ(result.kind, Kind::Event);
    // The pointer equals record.payload, so the event's bytes are only good while the record
    // lives.
    EXPECT_EQ(result.event.data.bytes, record.payload);
    EXPECT_EQ(result.event.data.type, DataEvent::kMidiSysEx);
}

// Keeps every problem with its value, so a case can count how many checks fired.
class CountingReporter : public conversion::OutputReporter
{
public:
    void reportOutputProblem(conversion::OutputProblem problem, double value) override
    {
        reports.push_back({problem, value});
    }
    std::vector<std::pair<conversion::OutputProblem, double>> reports;
};

Event noteOnEvent(int16 channel, int16 pitch, float velocity, int32 noteId, int32 offset = 0)
{
    // Value-initialized, so busIndex, flags and the other Event fields not set here are zero.
    Event event{};
    event.type = Event::kNoteOnEvent;
    event.sampleOffset = offset;
    // Aggregate order is channel, pitch, tuning, velocity, length, noteId; length is -1.
    event.noteOn = NoteOnEvent{channel, pitch, 0.0f, velocity, -1, noteId};
    return event;
}

Event noteOffEvent(int16 channel, int16 pitch, float velocity, int32 noteId)
{
    Event event{};
    event.type = Event::kNoteOffEvent;
    // Aggregate order is channel, pitch, velocity, noteId, tuning.
    event.noteOff = NoteOffEvent{channel, pitch, velocity, noteId, 0.0f};
    return event;
}

Event expressionEvent(NoteExpressionTypeID type, int32 noteId, double value)
{
    Event event{};
    event.type = Event::kNoteExpressionValueEvent;
    event.noteExpressionValue = NoteExpressionValueEvent{type, noteId, value};
    return event;
}

Event ccEvent(uint8 number, int8 channel, int8 value, int8 value2)
{
    Event event{};
    event.type = Event::kLegacyMIDICCOutEvent;
    // Aggregate order is controlNumber, channel, value, value2. controlNumber may also be
    // kAfterTouch, kPitchBend or kCtrlPolyPressure, which are not controllers.
    event.midiCCOut = LegacyMIDICCOutEvent{number, channel, value, value2};
    return event;
}

TEST(Vst3EventConversion, PluginEventsBecomeEngineRecordsAfterTheirChecks)
{
    struct Case
    {
        Event event;
        const char* record;  // zelvor_test::describe of the record, or null when dropped
        // How many OutputReporter calls the event must cause.
        int reports;
    };
    // Pressure 3.0 lies outside 0..1; polyOk is the same event with 0.5.
    Event poly{};
    poly.type = Event::kPolyPressureEvent;
    poly.polyPressure = PolyPressureEvent{1, 61, 3.0f, -1};
    Event polyOk = poly;
    polyOk.polyPressure.pressure = 0.5f;
    Event data{};
    data.type = Event::kDataEvent;
    // Velocity 100.0 becomes 100/127 = 0.787402, 1.5 is clamped to 1, and a pressure of 3.0
    // becomes 3/127 = 0.023622, each with one report. A bad key is dropped with a report; a bad
    // channel is dropped silently. Offset 9999 lands on 255. Controller value 100 prints as hex
    // 64.
    const Case cases[] = {
        {noteOnEvent(0, 60, 0.5f, -1, 5), "NoteOn@5 id=-1 ch=0 key=60 v=0.5", 0},
        {noteOnEvent(0, 60, 100.0f, -1), "NoteOn@0 id=-1 ch=0 key=60 v=0.787402", 1},
        {noteOnEvent(0, 60, 1.5f, -1), "NoteOn@0 id=-1 ch=0 key=60 v=1", 1},
        {noteOnEvent(0, 200, 0.5f, -1), nullptr, 1},
        {noteOnEvent(16, 60, 0.5f, -1), nullptr, 0},
        {noteOnEvent(-1, 60, 0.5f, -1), nullptr, 0},
        {noteOnEvent(0, 60, 0.5f, -1, 9999), "NoteOn@255 id=-1 ch=0 key=60 v=0.5", 0},
        {noteOffEvent(3, 64, 0.0f, -1), "NoteOff@0 id=-1 ch=3 key=64 v=0", 0},
        {noteOffEvent(3, 300, 0.0f, -1), nullptr, 1},
        {poly, "NoteExpression@0 id=-1 ch=1 key=61 kind=4 v=0.023622", 1},
        {polyOk, "NoteExpression@0 id=-1 ch=1 key=61 kind=4 v=0.5", 0},
        {expressionEvent(kVolumeTypeID, 12345, 0.5), nullptr, 0},
        {ccEvent(7, 2, 100, 0), "Midi@0 b2 7 64", 0},
        {ccEvent(kAfterTouch, 2, 100, 0), "Midi@0 d2 64 0", 0},
        {ccEvent(kPitchBend, 2, 0x10, 0x40), "Midi@0 e2 10 40", 0},
        {ccEvent(kCtrlPolyPressure, 2, 1, 2), nullptr, 0},
        {data, nullptr, 0},
    };
    for (const Case& c : cases) {
        // A fresh table and reporter for each case, so the volume expression for id 12345 finds no
        // note and is dropped.
        conversion::OutputNoteTable notes;
        CountingReporter reporter;
        PluginAudioEvent record{};
        const bool made = conversion::toEngineEvent(c.event, kFrames, notes, reporter, record);
        EXPECT_EQ(made, c.record != nullptr) << (c.record ? c.record : "dropped");
        // When made and the expectation disagree, the check above has already failed; the record
        // is only compared when both agree.
        if (made && c.record != nullptr) {
            EXPECT_EQ(zelvor_test::describe(record), c.record);
        }
        EXPECT_EQ(static_cast<int>(reporter.reports.size()), c.reports) << (c.record ? c.record : "dropped");
    }
}

TEST(Vst3EventConversion, OutputNotesLetTheirExpressionsFindTheirKeys)
{
    conversion::OutputNoteTable notes;
    CountingReporter reporter;
    PluginAudioEvent record{};
    ASSERT_TRUE(conversion::toEngineEvent(noteOnEvent(0, 60, 0.5f, 7), kFrames, notes, reporter, record));
    // The same channel and key again replaces the entry rather than adding one, leaving id 9.
    ASSERT_TRUE(conversion::toEngineEvent(noteOnEvent(0, 60, 0.5f, 9), kFrames, notes, reporter, record));
    ASSERT_EQ(notes.count, 1);
    EXPECT_EQ(notes.entries[0].noteId, 9);
    ASSERT_TRUE(conversion::toEngineEvent(expressionEvent(kTuningTypeID, 9, 0.75), kFrames, notes, reporter, record));
    // The expression takes channel 0 and key 60 from the tracked note; the record's id field gets
    // -1, not 9.
    EXPECT_EQ(zelvor_test::describe(record), "NoteExpression@0 id=-1 ch=0 key=60 kind=2 v=60");
    EXPECT_EQ(field<int32_t>(record, 8), -1);
    // Id 7 was replaced, so its expression finds no note and makes no record.
    EXPECT_FALSE(conversion::toEngineEvent(expressionEvent(kTuningTypeID, 7, 0.75), kFrames, notes, reporter, record));
    // A note off without an id removes nothing; with an id, every entry of its key.
    ASSERT_TRUE(conversion::toEngineEvent(noteOffEvent(0, 60, 0.0f, -1), kFrames, notes, reporter, record));
    EXPECT_EQ(notes.count, 1);
    ASSERT_TRUE(conversion::toEngineEvent(noteOffEvent(0, 60, 0.0f, 9), kFrames, notes, reporter, record));
    EXPECT_EQ(notes.count, 0);
    // The table holds 64 notes; the 65th is not tracked.
    for (int16 pitch = 0; pitch < 65; ++pitch)
        conversion::toEngineEvent(noteOnEvent(0, pitch, 0.5f, 100 + pitch), kFrames, notes, reporter, record);
    // Keys 0..63 fill the 64 slots; key 64 with id 164 is not kept, and no report is made for it.
    EXPECT_EQ(notes.count, conversion::OutputNoteTable::kCapacity);
    EXPECT_EQ(notes.find(164), nullptr);
    EXPECT_TRUE(reporter.reports.empty());
}

TEST(Vst3EventConversion, APolyPressureRecordCarriesNoNoteIdAndGainReductionItsValue)
{
    conversion::OutputNoteTable notes;
    CountingReporter reporter;
    Event poly{};
    poly.type = Event::kPolyPressureEvent;
    poly.polyPressure = PolyPressureEvent{0, 61, 0.5f, 77};
    PluginAudioEvent record{};
    // Every byte starts as 0x5A, so a field the conversion left unwritten would show.
    std::memset(&record, 0x5A, sizeof(record));
    ASSERT_TRUE(conversion::toEngineEvent(poly, kFrames, notes, reporter, record));
    // The event's id 77 is not carried; the field reads -1.
    EXPECT_EQ(field<int32_t>(record, 8), -1);
    // Rewrites the same record: type GainAdjustment, offset 0, and the value as a double at offset
    // 8, where the note id lay.
    conversion::gainReductionRecord(-6.5, record);
    EXPECT_EQ(record.type, static_cast<int16_t>(PluginAudioEventType::GainAdjustment));
    EXPECT_EQ(record.sampleOffset, 0);
    EXPECT_EQ(field<double>(record, 8), -6.5);
}

}  // namespace
}  // namespace zelvor_test
