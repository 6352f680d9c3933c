// The translation between the engine's shared-memory records and CLAP events, the per-slot
// input event buffers (merge by time, stable order) and the output event list (what a plug-in
// may push, and what it may not), without a plug-in.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "clap/ClapEventBuffers.h"
#include "clap/ClapEventConversion.h"
#include "clap/ClapOutputEventList.h"
#include "clap/abi/ext/NotePorts.h"
#include "support/ClapProcessFixture.h"

using namespace zelvor_test;
namespace conversion = clap_event_conversion;

namespace {

// Short names for the three note dialects. fromEngineEvent takes one of them, and the cases below
// show how it chooses between CLAP note events and raw MIDI bytes.
constexpr uint32_t kClap = CLAP_NOTE_DIALECT_CLAP;
constexpr uint32_t kMidi = CLAP_NOTE_DIALECT_MIDI;
constexpr uint32_t kMpe = CLAP_NOTE_DIALECT_MIDI_MPE;

// A readable form of a CLAP event, for comparisons.
std::string describe(const clap_event_header& event)
{
    // Turns one event into a single line, so a test compares every printed field with one string.
    // Fields that are not printed are not checked here, except space_id and flags at the end.
    std::ostringstream text;
    switch (event.type) {
    case CLAP_EVENT_NOTE_ON:
    case CLAP_EVENT_NOTE_OFF:
    case CLAP_EVENT_NOTE_CHOKE: {
        const auto& note = reinterpret_cast<const clap_event_note&>(event);
        // Indexing by event.type relies on the CLAP event enum, where note-on, note-off and choke
        // have the type values 0, 1 and 2.
        static const char* const names[] = {"on", "off", "choke"};
        text << names[event.type] << "@" << event.time << " id=" << note.note_id
             << " port=" << note.port_index << " ch=" << note.channel << " key=" << note.key
             << " v=" << note.velocity;
        break;
    }
    case CLAP_EVENT_NOTE_EXPRESSION: {
        const auto& e = reinterpret_cast<const clap_event_note_expression&>(event);
        text << "expr@" << event.time << " " << e.expression_id << " id=" << e.note_id
             << " ch=" << e.channel << " key=" << e.key << " v=" << e.value;
        break;
    }
    case CLAP_EVENT_MIDI: {
        const auto& midi = reinterpret_cast<const clap_event_midi&>(event);
        // std::hex stays set for the rest of the stream, so the three data bytes print in hex
        // without leading zeros: 0x07 prints as 7 and 0xB0 as b0.
        text << "midi@" << event.time << std::hex << " " << int(midi.data[0]) << " "
             << int(midi.data[1]) << " " << int(midi.data[2]);
        break;
    }
    case CLAP_EVENT_MIDI_SYSEX: {
        const auto& sysex = reinterpret_cast<const clap_event_midi_sysex&>(event);
        // Only the byte count is printed; the sysex test below checks the payload pointer itself.
        text << "sysex@" << event.time << " n=" << sysex.size;
        break;
    }
    default:
        text << "type" << event.type;
    }
    // Every event described must be in the core CLAP space with no flags. These checks run inside
    // each described case, so a wrong space or flag also fails the calling test.
    EXPECT_EQ(0, event.space_id);
    EXPECT_EQ(0u, event.flags);
    return text.str();
}

TEST(ClapEventConversion, EngineRecordsBecomeClapEventsOfTheDialect)
{
    // One conversion case: an engine record, the dialect the plug-in takes, and the expected
    // description.
    struct Case {
        const char* name;
        PluginAudioEvent record;
        uint32_t dialect;
        const char* expected;  // null: no event
    };
    // Worked MIDI cases. 0x93 is note-on on channel 3, and 0x40 is key 64. Velocity 0 stays a
    // note-on rather than becoming a note-off. 0x85 is note-off on channel 5, and 0x7F scales to
    // velocity 1. In 0xC0 and 0xFF the high bit is masked off, giving 0x40 (key 64) and 0x7F
    // (velocity 1). A controller and any record in the MIDI dialect pass through as raw bytes.
    const std::vector<Case> cases = {
        {"midi note-on, velocity 0 stays on", midiRecord(3, 0x93, 0x40, 0x00), kClap,
         "on@3 id=-1 port=0 ch=3 key=64 v=0"},
        {"midi note-off", midiRecord(0, 0x85, 0x3C, 0x7F), kClap, "off@0 id=-1 port=0 ch=5 key=60 v=1"},
        {"midi data bytes keep seven bits", midiRecord(0, 0x90, 0xC0, 0xFF), kClap,
         "on@0 id=-1 port=0 ch=0 key=64 v=1"},
        {"midi controller", midiRecord(1, 0xB0, 0x07, 0x64), kClap, "midi@1 b0 7 64"},
        {"midi in midi dialect", midiRecord(0, 0x93, 0x40, 0x10), kMidi, "midi@0 93 40 10"},
        {"note-on keeps its id", noteRecord(PluginAudioEventType::NoteOn, 7, 42, 2, 61, 0.5f), kClap,
         "on@7 id=42 port=0 ch=2 key=61 v=0.5"},
        {"note-off", noteRecord(PluginAudioEventType::NoteOff, 7, 42, 2, 61, 0.25f), kClap,
         "off@7 id=42 port=0 ch=2 key=61 v=0.25"},
        {"note-on key out of range", noteRecord(PluginAudioEventType::NoteOn, 0, 1, 0, 200, 1), kClap,
         nullptr},
        {"note-on velocity 0 in midi", noteRecord(PluginAudioEventType::NoteOn, 0, -1, 1, 60, 0.0f),
         kMidi, "midi@0 91 3c 1"},
        {"note-on velocity 1 in midi", noteRecord(PluginAudioEventType::NoteOn, 0, -1, 1, 60, 1.0f),
         kMidi, "midi@0 91 3c 7f"},
        {"63.5 rounds away from zero", noteRecord(PluginAudioEventType::NoteOn, 0, -1, 1, 60, 0.5f),
         kMpe, "midi@0 91 3c 40"},
        {"note-off in midi", noteRecord(PluginAudioEventType::NoteOff, 0, -1, 15, 60, 0.5f), kMidi,
         "midi@0 8f 3c 40"},
        {"choke of everything", noteRecord(PluginAudioEventType::NoteChoke, 0, -1, -1, -1, 0), kMidi,
         "choke@0 id=-1 port=0 ch=-1 key=-1 v=0"},
        {"volume 2 gives 8, clamped to 4", expressionRecord(0, 1, 60, 2.0f, 0), kClap,
         "expr@0 0 id=-1 ch=1 key=60 v=4"},
        {"pan -1 is left", expressionRecord(0, 1, 60, -1.0f, 1), kClap, "expr@0 1 id=-1 ch=1 key=60 v=0"},
        {"tuning clamped", expressionRecord(0, 1, 60, 500.0f, 2), kClap,
         "expr@0 2 id=-1 ch=1 key=60 v=120"},
        {"brightness", expressionRecord(0, 1, 60, 0.0f, 3), kClap, "expr@0 5 id=-1 ch=1 key=60 v=0.5"},
        {"pressure", expressionRecord(0, 1, 60, 0.75f, 4), kClap, "expr@0 6 id=-1 ch=1 key=60 v=0.75"},
        {"unknown expression kind is dropped", expressionRecord(0, 1, 60, 0.75f, 9), kClap, nullptr},
        {"host-channel values are not the plug-in's", typedRecord(11, 0), kClap, nullptr},
        {"unknown type", typedRecord(99, 0), kClap, nullptr},
        {"output-only type", typedRecord(int16_t(PluginAudioEventType::NoteEnd), 0), kClap, nullptr},
    };
    // Each case converts into a fresh ClapHostEvent for a 256-frame block. A case with a null
    // expectation must be refused.
    for (const Case& c : cases) {
        ClapHostEvent event;
        // Note records sent to a MIDI dialect become raw bytes. Velocity 1.0 becomes 127 (0x7f),
        // and 0.5 gives 63.5, which rounds to 64 (0x40). Velocity 0 becomes 1 so that it stays a
        // note-on. Expressions map volume 2 to 8, clamped to 4, and pan -1 to 0. Brightness 0
        // becomes 0.5. Engine kinds 0 to 4 map to CLAP expression ids 0, 1, 2, 5 and 6.
        const bool made = conversion::fromEngineEvent(c.record, c.dialect, 256, event);
        if (c.expected == nullptr) {
            EXPECT_FALSE(made) << c.name;
            continue;
        }
        // An ASSERT stops at the first unexpected refusal, because describing an event that was
        // never filled would compare meaningless fields.
        ASSERT_TRUE(made) << c.name;
        EXPECT_EQ(c.expected, describe(event.header)) << c.name;
    }
}

// The converted sysex event points at the record's own payload, not a copy, so the record must
// outlive the event. The count is cut to the 16 bytes the record holds.
TEST(ClapEventConversion, SysExPointsAtTheRecordAndItsCountStaysInTheField)
{
    const std::vector<uint8_t> bytes = {0xF0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0xF7};
    // 3 is inside the payload, 16 is exactly at the limit, and 17 and 255 are over it; both of the
    // last two must come out as 16.
    for (uint8_t count : {uint8_t(3), uint8_t(16), uint8_t(17), uint8_t(255)}) {
        const PluginAudioEvent record = sysexRecord(2, bytes, count);
        ClapHostEvent event;
        ASSERT_TRUE(conversion::fromEngineEvent(record, kClap, 256, event));
        EXPECT_EQ(CLAP_EVENT_MIDI_SYSEX, event.header.type);
        EXPECT_EQ(sizeof(clap_event_midi_sysex), event.header.size);
        EXPECT_EQ(record.payload, event.sysex.buffer);
        EXPECT_EQ(std::min<uint32_t>(count, 16), event.sysex.size) << int(count);
    }
}

TEST(ClapEventConversion, TimesStayInsideTheBlock)
{
    const struct { int32_t offset; uint32_t frames; uint32_t time; } cases[] = {
        {0, 256, 0}, {255, 256, 255}, {256, 256, 255}, {32767, 100, 99}, {-1, 256, 0},
        {-32768, 256, 0}, {5, 0, 0},
    };
    // blockTime clamps an offset into 0 to frames-1. For example, 256 in a 256-frame block gives
    // 255, 32767 in 100 frames gives 99, negative offsets give 0, and an empty block gives 0
    // rather than wrapping to frames-1.
    for (const auto& c : cases)
        EXPECT_EQ(c.time, conversion::blockTime(c.offset, c.frames)) << c.offset << "/" << c.frames;

    ClapHostEvent event;
    // fromEngineEvent applies the same clamp: offset -7 lands at time 0.
    ASSERT_TRUE(conversion::fromEngineEvent(midiRecord(-7, 0xB0, 1, 2), kClap, 64, event));
    EXPECT_EQ(0u, event.header.time);
    // A maximum of 1 gives the parameter a non-empty range of 0 to 1, so only the time is under
    // test.
    ClapParamRecord info{};
    info.max_value = 1;
    // Without masking bit 15, 0x8000 | 40 would read as 32808 and clamp to 63. The expected 40
    // shows the bit is dropped before clamping.
    conversion::fromParameterChange(parameterChange(0, 0x8000 | 40, 0.5), info, 64, event);
    EXPECT_EQ(40u, event.header.time);  // bit 15 is not part of the offset
    // 0x7FFF is the largest offset left after masking; it clamps to 63, the last frame of a
    // 64-frame block.
    conversion::fromParameterChange(parameterChange(0, 0x7FFF, 0.5), info, 64, event);
    EXPECT_EQ(63u, event.header.time);
}

TEST(ClapEventConversion, ParameterChangesUseThePluginsRange)
{
    ClapParamRecord info{};
    info.id = 77;
    // The cookie is the record's own address, only to prove that the pointer reaches the event
    // unchanged.
    info.cookie = &info;
    info.min_value = -12;
    info.max_value = 12;
    ClapHostEvent event;
    // A plain value change maps the normalised 0.25 into -12..12 as min + v * (max - min) = -12 +
    // 0.25 * 24 = -6. With neither key nor channel given, it addresses port -1, the whole
    // parameter.
    conversion::fromParameterChange(parameterChange(3, 5, 0.25), info, 256, event);
    EXPECT_EQ(CLAP_EVENT_PARAM_VALUE, event.header.type);
    // 56 is the size of clap_event_param_value and clap_event_param_mod with 8-byte pointers. The
    // two share a layout, so the same size is expected for both.
    EXPECT_EQ(56u, event.header.size);
    EXPECT_EQ(77u, event.paramValue.param_id);
    EXPECT_EQ(&info, event.paramValue.cookie);
    EXPECT_EQ(-1, event.paramValue.port_index);
    EXPECT_DOUBLE_EQ(-6.0, event.paramValue.value);

    // The extra arguments ask for modulation on note id 9, key 60 and channel 2.
    conversion::fromParameterChange(parameterChange(3, 5, 0.25, true, 9, 60, 2), info, 256, event);
    EXPECT_EQ(CLAP_EVENT_PARAM_MOD, event.header.type);
    EXPECT_EQ(56u, event.header.size);
    // A modulation amount is a distance, not a position, so only the span scales: 0.25 * 24 = 6,
    // with no minimum added.
    EXPECT_DOUBLE_EQ(6.0, event.paramMod.amount);
    EXPECT_EQ(9, event.paramMod.note_id);
    EXPECT_EQ(0, event.paramMod.port_index);
    EXPECT_EQ(60, event.paramMod.key);
    EXPECT_EQ(2, event.paramMod.channel);

    // One of key and channel given is a per-note change on port 0.
    conversion::fromParameterChange(parameterChange(3, 5, 1.0, false, -1, -1, 4), info, 256, event);
    EXPECT_EQ(0, event.paramValue.port_index);
    EXPECT_EQ(-1, event.paramValue.key);
    // A normalised 1.0 reaches the maximum exactly: -12 + 1.0 * 24 = 12.
    EXPECT_DOUBLE_EQ(12.0, event.paramValue.value);
}

TEST(ClapEventConversion, NormalisedValuesAreClampedAndSafeForEmptyRanges)
{
    ClapParamRecord info{};
    info.min_value = -24;
    info.max_value = 24;
    // This is the inverse mapping: (6 - -24) / (24 - -24) = 30 / 48 = 0.625.
    EXPECT_DOUBLE_EQ(0.625, conversion::normalisedValue(6, info));
    EXPECT_DOUBLE_EQ(1.0, conversion::normalisedValue(100, info));
    EXPECT_DOUBLE_EQ(0.0, conversion::normalisedValue(-100, info));
    // Out-of-range values clamp to 0 or 1, and NaN gives 0.
    EXPECT_DOUBLE_EQ(0.0, conversion::normalisedValue(std::nan(""), info));
    info.max_value = -24;
    // An inverted or infinite range must also give 0, rather than a division by zero or infinity
    // leaking into the result.
    EXPECT_DOUBLE_EQ(0.0, conversion::normalisedValue(3, info));
    info.max_value = std::numeric_limits<double>::infinity();
    EXPECT_DOUBLE_EQ(0.0, conversion::normalisedValue(3, info));
}

// A plug-in's output event built in a buffer of its own size, as a plug-in would push it.
struct OutputCase {
    const char* name;
    // The event is kept as raw bytes, so a case can claim a header size different from its real
    // struct size.
    std::vector<uint8_t> bytes;
    const char* expected;  // null: dropped
};

// Copies the whole struct and then overwrites only header.size. The buffer always holds
// sizeof(Event) bytes, so a smaller claimed size never makes a reader run past it.
template <typename Event>
std::vector<uint8_t> bytesOf(const Event& event, uint32_t claimedSize = sizeof(Event))
{
    std::vector<uint8_t> bytes(sizeof(Event));
    std::memcpy(bytes.data(), &event, sizeof(Event));
    // Writing through a header pointer at offset 0 works because every CLAP event struct starts
    // with its header.
    reinterpret_cast<clap_event_header*>(bytes.data())->size = claimedSize;
    return bytes;
}

clap_event_note note(uint16_t type, int16_t channel, int16_t key, double velocity, int32_t id = 5)
{
    clap_event_note event{};
    // Header fields in order are size, time 9, space 0, type and flags 0. The output cases still
    // expect time 0 and note id -1 for note-on and note-off records.
    event.header = {sizeof(event), 9, 0, type, 0};
    event.note_id = id;
    event.channel = channel;
    event.key = key;
    event.velocity = velocity;
    return event;
}

clap_event_note_expression expression(int32_t id, int16_t channel, double value)
{
    clap_event_note_expression event{};
    event.header = {sizeof(event), 0, 0, CLAP_EVENT_NOTE_EXPRESSION, 0};
    event.expression_id = id;
    // The note id is fixed at 3 and the key at 70. The output cases expect id -1 and key 70, so
    // only the key carries through.
    event.note_id = 3;
    event.channel = channel;
    event.key = 70;
    event.value = value;
    return event;
}

TEST(ClapEventConversion, PluginEventsBecomeEngineRecordsWhenValid)
{
    // 17 bytes: one more than a sysex record may carry, which lets the long case be refused.
    static const uint8_t payload[17] = {0xF0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0xF7};
    clap_event_midi_sysex shortSysex{};
    shortSysex.header = {sizeof(shortSysex), 0, 0, CLAP_EVENT_MIDI_SYSEX, 0};
    shortSysex.buffer = payload;
    shortSysex.size = 3;
    // The copy shares the same payload pointer; only its count grows, to 17.
    clap_event_midi_sysex longSysex = shortSysex;
    longSysex.size = 17;
    clap_event_midi midi{};
    midi.header = {sizeof(midi), 0, 0, CLAP_EVENT_MIDI, 0};
    // The port index is not part of the expected description. 0xE0 is a pitch-bend status on
    // channel 0.
    midi.port_index = 3;
    midi.data[0] = 0xE0;
    midi.data[1] = 0x01;
    midi.data[2] = 0x40;
    clap_event_param_mod mod{};
    // Only the header is set. Parameter modulation is not translated back into an engine record in
    // any case.
    mod.header = {sizeof(mod), 0, 0, CLAP_EVENT_PARAM_MOD, 0};

    // Worked output cases. Note-on and note-off need a channel in 0 to 15 and a key in 0 to 127;
    // velocity clamps to 1. A choke also accepts -1 for every channel and key. Note end keeps its
    // id (77), while note-on and note-off lose theirs to -1. A header claiming 24 bytes, shorter
    // than clap_event_note, is refused. Volume 8 maps back to 2, and brightness 0.25 maps to -0.5.
    // The expression channel clamps into 0 to 15. Vibrato has no engine kind.
    const std::vector<OutputCase> cases = {
        {"note-on", bytesOf(note(CLAP_EVENT_NOTE_ON, 3, 64, 0.5)), "NoteOn@0 id=-1 ch=3 key=64 v=0.5"},
        {"velocity clamped", bytesOf(note(CLAP_EVENT_NOTE_OFF, 0, 0, 7.0)), "NoteOff@0 id=-1 ch=0 key=0 v=1"},
        {"note-on channel -1", bytesOf(note(CLAP_EVENT_NOTE_ON, -1, 64, 0.5)), nullptr},
        {"note-on key 128", bytesOf(note(CLAP_EVENT_NOTE_ON, 0, 128, 0.5)), nullptr},
        {"note-on channel 16", bytesOf(note(CLAP_EVENT_NOTE_ON, 16, 1, 0.5)), nullptr},
        {"choke of everything", bytesOf(note(CLAP_EVENT_NOTE_CHOKE, -1, -1, 0)), "NoteChoke@0 id=-1 ch=-1 key=-1"},
        {"choke key -2", bytesOf(note(CLAP_EVENT_NOTE_CHOKE, 0, -2, 0)), nullptr},
        {"note end keeps id", bytesOf(note(CLAP_EVENT_NOTE_END, 2, 50, 0, 77)), "NoteEnd@0 id=77 ch=2 key=50"},
        {"note-on shorter than its type", bytesOf(note(CLAP_EVENT_NOTE_ON, 3, 64, 0.5), 24), nullptr},
        {"volume 8 gives 2", bytesOf(expression(0, 1, 8.0)), "NoteExpression@0 id=-1 ch=1 key=70 kind=0 v=2"},
        {"pan right", bytesOf(expression(1, 1, 1.0)), "NoteExpression@0 id=-1 ch=1 key=70 kind=1 v=1"},
        {"tuning", bytesOf(expression(2, 1, -130.0)), "NoteExpression@0 id=-1 ch=1 key=70 kind=2 v=-120"},
        {"brightness, channel clamped", bytesOf(expression(5, 40, 0.25)),
         "NoteExpression@0 id=-1 ch=15 key=70 kind=3 v=-0.5"},
        {"pressure", bytesOf(expression(6, -1, 0.5)), "NoteExpression@0 id=-1 ch=0 key=70 kind=4 v=0.5"},
        {"vibrato has no kind", bytesOf(expression(3, 1, 0.5)), nullptr},
        {"midi", bytesOf(midi), "Midi@0 e0 1 40"},
        {"short sysex", bytesOf(shortSysex), "SysEx@0 n=3 f0 1 2"},
        {"sysex of 17 bytes", bytesOf(longSysex), nullptr},
        {"modulation is not sent back", bytesOf(mod), nullptr},
    };
    for (const OutputCase& c : cases) {
        PluginAudioEvent record;
        // The vector's storage comes from operator new, so it is aligned well enough to read as
        // any of these event structs.
        const auto& event = *reinterpret_cast<const clap_event_header*>(c.bytes.data());
        const bool made = conversion::toEngineEvent(event, record);
        if (c.expected == nullptr) {
            EXPECT_FALSE(made) << c.name;
            continue;
        }
        ASSERT_TRUE(made) << c.name;
        EXPECT_EQ(c.expected, zelvor_test::describe(record)) << c.name;
    }
}

TEST(ClapEventConversion, TransportFlagsLoopFieldsAndFixedPoint)
{
    PluginTransportInfo info{};
    info.tempo = 120;
    info.timeSignatureNumerator = 6;
    info.timeSignatureDenominator = 8;
    info.songPositionBeats = 2.5;
    info.songPositionSeconds = 1.25;
    info.barStartBeats = 2;
    info.barNumber = 1;
    info.loopStartBeats = 1;
    info.loopEndBeats = 3;
    info.loopStartSeconds = 0.5;
    info.loopEndSeconds = 1.5;
    info.steadySampleCounter = 4800;
    // The expected 127 is every CLAP transport flag from has-tempo through loop-active. The four
    // has- flags come from the filled tempo and time signature, and the engine flags supply
    // playing, recording and loop.
    info.flags = 0x1 | 0x10 | 0x20;
    clap_event_transport transport{};
    int64_t steady = 0;
    conversion::fillTransport(info, transport, steady);
    EXPECT_EQ(127u, transport.flags);
    EXPECT_EQ(4800, steady);
    // CLAP beat and second times are fixed point with 2^31 steps per unit, so 2.5 beats is 2.5 *
    // 2147483648.
    EXPECT_EQ(int64_t(2.5 * 2147483648.0), transport.song_pos_beats);
    EXPECT_EQ(int64_t(1.25 * 2147483648.0), transport.song_pos_seconds);
    EXPECT_EQ(int64_t(2147483648LL * 3), transport.loop_end_beats);
    // 1.5 seconds as fixed point is 2^31 / 2 * 3, which is exact in integers.
    EXPECT_EQ(int64_t(2147483648LL / 2 * 3), transport.loop_end_seconds);
    EXPECT_EQ(6, transport.tsig_num);
    EXPECT_EQ(8, transport.tsig_denom);

    info.flags = 0xE;  // stopped, changes only, no loop
    // The same transport object is refilled with the loop flag off. The loop fields are zeroed,
    // not left over from the first fill.
    conversion::fillTransport(info, transport, steady);
    // 15 is only the four has- flags: not playing, not recording, no loop.
    EXPECT_EQ(15u, transport.flags);
    EXPECT_EQ(0, transport.loop_start_beats);
    EXPECT_EQ(0, transport.loop_end_beats);
    EXPECT_EQ(0, transport.loop_start_seconds);
    EXPECT_EQ(0, transport.loop_end_seconds);
}

TEST(ClapEventConversion, TempoAndTimeSignatureTheEngineDidNotFillAreNotAnnounced)
{
    // A tempo that is not a finite positive number clears has-tempo (15 to 14). A zero numerator
    // or denominator clears has-time-signature (15 to 7). Both together leave 6, the two timeline
    // flags, which are announced whatever the tempo and signature.
    const struct { double tempo; uint16_t numerator; uint16_t denominator; uint32_t flags; } cases[] = {
        {120, 4, 4, 15}, {0, 4, 4, 14}, {-5, 4, 4, 14}, {std::nan(""), 4, 4, 14},
        {std::numeric_limits<double>::infinity(), 4, 4, 14}, {120, 0, 4, 7}, {120, 4, 0, 7},
        {0, 0, 0, 6},
    };
    for (const auto& c : cases) {
        PluginTransportInfo info{};
        info.tempo = c.tempo;
        info.timeSignatureNumerator = c.numerator;
        info.timeSignatureDenominator = c.denominator;
        clap_event_transport transport{};
        int64_t steady = 0;
        conversion::fillTransport(info, transport, steady);
        EXPECT_EQ(c.flags, transport.flags) << c.tempo << " " << c.numerator << "/" << c.denominator;
    }
}

TEST(ClapEventConversion, FixedPointRoundsHalvesAwayAndSaturatesToTheMinimum)
{
    // One step of CLAP fixed point. Half a step rounds away from zero to 1 or -1, while 0.49 of a
    // step rounds to 0.
    const double unit = 1.0 / 2147483648.0;
    EXPECT_EQ(1, conversion::toFixedPoint(0.5 * unit));
    EXPECT_EQ(-1, conversion::toFixedPoint(-0.5 * unit));
    EXPECT_EQ(0, conversion::toFixedPoint(0.49 * unit));
    // Values beyond the int64 range, NaN and infinity all give INT64_MIN, even when they are
    // positive, rather than clamping to the nearest end.
    EXPECT_EQ(INT64_MIN, conversion::toFixedPoint(1e300));
    EXPECT_EQ(INT64_MIN, conversion::toFixedPoint(-1e300));
    EXPECT_EQ(INT64_MIN, conversion::toFixedPoint(std::nan("")));
    EXPECT_EQ(INT64_MIN, conversion::toFixedPoint(std::numeric_limits<double>::infinity()));
}

TEST(ClapEventConversion, ProcessStatusBecomesTheEnginesResult)
{
    // Error and sleep give 0, continue gives 1, and continue-if-not-quiet, tail and any unknown
    // status give 2. A true first turns sleep into 1, and a true editor turns error into 1.
    const struct { clap_process_status status; bool first; bool editor; int32_t result; } cases[] = {
        {CLAP_PROCESS_ERROR, false, false, 0},
        {CLAP_PROCESS_CONTINUE, false, false, 1},
        {CLAP_PROCESS_CONTINUE_IF_NOT_QUIET, false, false, 2},
        {CLAP_PROCESS_TAIL, false, false, 2},
        {CLAP_PROCESS_SLEEP, false, false, 0},
        {99, false, false, 2},
        {-1, false, false, 2},
        {CLAP_PROCESS_SLEEP, true, false, 1},
        {CLAP_PROCESS_ERROR, false, true, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.result, conversion::processResult(c.status, c.first, c.editor)) << c.status;
}

// ---- Input event buffers ---------------------------------------------------------------------

clap_event_header header(uint16_t type, uint32_t time, uint32_t size)
{
    // Positional order of clap_event_header: size, time, space_id, type, flags.
    return clap_event_header{size, time, 0, type, 0};
}

// Reads the buffers through the clap_input_events function pointers, as a plug-in would. It labels
// parameter values "p<time>/<param id>" and every other event "n<time>".
std::vector<std::string> shown(const ClapEventBuffers& buffers)
{
    const clap_input_events* in = buffers.getInputEvents();
    std::vector<std::string> result;
    for (uint32_t i = 0; i < in->size(in); ++i) {
        const clap_event_header* event = in->get(in, i);
        const char* kind = event->type == CLAP_EVENT_PARAM_VALUE ? "p" : "n";
        const auto* value = reinterpret_cast<const clap_event_param_value*>(event);
        result.push_back(std::string(kind) + std::to_string(event->time) +
                         (event->type == CLAP_EVENT_PARAM_VALUE ? "/" + std::to_string(value->param_id) : ""));
    }
    return result;
}

void addParameter(ClapEventBuffers& buffers, uint32_t time, uint32_t id)
{
    clap_event_param_value value{};
    // Only the header is handed over, but the full event lies right behind it because the header
    // is the struct's first member.
    value.header = header(CLAP_EVENT_PARAM_VALUE, time, sizeof(value));
    value.param_id = id;
    buffers.addParameterEvent(value.header);
}

void addNote(ClapEventBuffers& buffers, uint32_t time)
{
    clap_event_note event = note(CLAP_EVENT_NOTE_ON, 0, 60, 1);
    event.header.time = time;
    buffers.addNoteEvent(event.header);
}

TEST(ClapEventBuffers, ParameterEventsComeBeforeNotesOfTheSameTime)
{
    ClapEventBuffers buffers;
    // beginBlock starts each test from an empty block.
    buffers.beginBlock();
    addNote(buffers, 0);
    addNote(buffers, 64);
    addParameter(buffers, 64, 1);
    addParameter(buffers, 0, 2);
    addParameter(buffers, 32, 3);
    // Until sortAndMerge runs, parameter changes are held apart, and the input list shows only the
    // notes.
    EXPECT_EQ((std::vector<std::string>{"n0", "n64"}), shown(buffers));
    buffers.sortAndMerge();
    // After the merge, events come in time order, and at an equal time the parameter change comes
    // before the note: p64/1 precedes n64.
    EXPECT_EQ((std::vector<std::string>{"p0/2", "n0", "p32/3", "p64/1", "n64"}), shown(buffers));
}

TEST(ClapEventBuffers, EqualTimesKeepTheirOrderAndTheNoteListIsShownAsItCame)
{
    ClapEventBuffers buffers;
    buffers.beginBlock();
    // Enough changes that a sort by time has work to do at several widths.
    std::vector<std::string> expected;
    // Even ids go to time 7 and odd ids to time 3. The expected order is all odd ids ascending,
    // then all even ids ascending, so the sort must be stable.
    for (uint32_t id = 0; id < 100; ++id)
        addParameter(buffers, id % 2 == 0 ? 7 : 3, id);
    for (uint32_t id = 1; id < 100; id += 2)
        expected.push_back("p3/" + std::to_string(id));
    for (uint32_t id = 0; id < 100; id += 2)
        expected.push_back("p7/" + std::to_string(id));
    buffers.sortAndMerge();
    EXPECT_EQ(expected, shown(buffers));

    // A new block without parameter changes shows the notes in list order.
    buffers.beginBlock();
    addNote(buffers, 9);
    addNote(buffers, 2);
    // Notes added out of time order are shown as they came until they are sorted.
    EXPECT_EQ((std::vector<std::string>{"n9", "n2"}), shown(buffers));
    // Without a parameter merge, this call alone puts the notes in time order.
    buffers.sortNoteEventsIfNeeded();
    EXPECT_EQ((std::vector<std::string>{"n2", "n9"}), shown(buffers));
}

TEST(ClapEventBuffers, ArenaGrowsForLargeBlocksAndIndexesPastTheEndAnswerNull)
{
    ClapEventBuffers buffers;
    buffers.beginBlock();
    for (uint32_t i = 0; i < 2000; ++i)
        addParameter(buffers, i % 256, i);  // 2000 x 56 bytes, well past 4096
    buffers.sortAndMerge();
    const clap_input_events* in = buffers.getInputEvents();
    ASSERT_EQ(2000u, in->size(in));
    for (uint32_t i = 0; i < 2000; ++i) {
        const clap_event_header* event = in->get(in, i);
        ASSERT_NE(nullptr, event);
        // Every event starts on an 8-byte boundary, so its doubles and pointers can be read in
        // place.
        EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(event) % 8);
        if (i > 0) {
            EXPECT_LE(in->get(in, i - 1)->time, event->time);
        }
    }
    // Any index at or past the count gives null, up to UINT32_MAX, rather than reading beyond the
    // list.
    EXPECT_EQ(nullptr, in->get(in, 2000));
    EXPECT_EQ(nullptr, in->get(in, UINT32_MAX));

    // A header claiming less than a header is not copied.
    buffers.beginBlock();
    const clap_event_header tiny = header(CLAP_EVENT_NOTE_ON, 0, 8);
    buffers.addNoteEvent(tiny);
    // The same interface pointer is still valid after beginBlock. A count of 0 shows both that the
    // block was cleared and that an 8-byte header, shorter than a full header, was refused.
    EXPECT_EQ(0u, in->size(in));
}

TEST(ClapEventBuffers, EverySlotUpToTheBoundHasItsOwnBuffers)
{
    // These buffers are process-wide static state, so this test sees whatever earlier calls in the
    // same run created.
    ClapEventBuffers::createForThreads(3);
    ClapEventBuffers* first = ClapEventBuffers::forSlot(0);
    ASSERT_NE(nullptr, first);
    EXPECT_NE(first, ClapEventBuffers::forSlot(2));
    ClapEventBuffers::createForThreads(3);
    // A repeated set-up with the same count must keep the existing buffers, so earlier pointers
    // stay valid.
    EXPECT_EQ(first, ClapEventBuffers::forSlot(0));  // a second set-up keeps the buffers
    EXPECT_EQ(nullptr, ClapEventBuffers::forSlot(-1));
    // Slots below 0 or at kMaxSlots and above answer null.
    EXPECT_EQ(nullptr, ClapEventBuffers::forSlot(ClapEventBuffers::kMaxSlots));
}

// ---- Output event list -----------------------------------------------------------------------

bool push(ClapOutputEventList& list, const clap_event_header& event)
{
    const clap_output_events* out = list.getOutputEvents();
    // Pushes through the try_push function pointer, exactly as a plug-in would.
    return out->try_push(out, &event);
}

TEST(ClapOutputEventList, RefusesWhatItCannotStoreAndKeepsTheRest)
{
    ClapOutputEventList list(0x6000, 512, 1024);
    alignas(8) uint8_t oversized[2048] = {};
    clap_event_note big = note(CLAP_EVENT_NOTE_ON, 0, 61, 1);
    big.header.size = sizeof(oversized);
    // The note is copied into the start of a zeroed, 8-byte-aligned buffer that really is as large
    // as the size it claims.
    std::memcpy(oversized, &big, sizeof(big));
    EXPECT_FALSE(push(list, *reinterpret_cast<const clap_event_header*>(oversized)));
    const clap_event_header tiny = header(CLAP_EVENT_NOTE_ON, 0, 4);
    EXPECT_FALSE(push(list, tiny));
    const clap_output_events* out = list.getOutputEvents();
    // A null event is refused rather than read.
    EXPECT_FALSE(out->try_push(out, nullptr));
    clap_event_midi_sysex sysex{};
    sysex.header = header(CLAP_EVENT_MIDI_SYSEX, 0, sizeof(sysex));
    sysex.buffer = nullptr;
    sysex.size = 10;  // a payload it does not have
    // A sysex claiming 10 bytes behind a null buffer is refused, as is one larger than any event
    // the list will take. None of the refusals leave anything stored.
    EXPECT_FALSE(push(list, sysex.header));
    static uint8_t huge[4096];
    sysex.buffer = huge;
    sysex.size = sizeof(huge);  // more than the largest event
    EXPECT_FALSE(push(list, sysex.header));
    EXPECT_EQ(0u, list.size());

    const clap_event_note fine = note(CLAP_EVENT_NOTE_ON, 0, 60, 1);
    EXPECT_TRUE(push(list, fine.header));
    ASSERT_EQ(1u, list.size());
    EXPECT_EQ(60, reinterpret_cast<const clap_event_note*>(list.get(0))->key);
    EXPECT_EQ(nullptr, list.get(1));
    // The input view reads the same stored events, so a plug-in's output can be fed on as input
    // without copying.
    const clap_input_events* view = list.getInputView();
    EXPECT_EQ(1u, view->size(view));
    EXPECT_EQ(list.get(0), view->get(view, 0));
    EXPECT_EQ(nullptr, view->get(view, 1));
}

TEST(ClapOutputEventList, GrowsPastItsReservationsWithEveryEventInOrder)
{
    ClapOutputEventList list(0x6000, 512, 1024);
    // 1200 note events take far more room than the initial reservation, so the list must grow
    // while keeping the push order.
    for (int16_t i = 0; i < 1200; ++i) {
        clap_event_note event = note(CLAP_EVENT_NOTE_ON, 0, i % 128, 1);
        event.header.time = static_cast<uint32_t>(i);
        ASSERT_TRUE(push(list, event.header)) << i;
    }
    ASSERT_EQ(1200u, list.size());
    EXPECT_GT(list.getCapacity(), 0x6000u);
    for (uint32_t i = 0; i < 1200; ++i)
        EXPECT_EQ(i, list.get(i)->time);
    // clear empties the list but keeps the grown capacity for the next block.
    list.clear();
    EXPECT_EQ(0u, list.size());
    EXPECT_GT(list.getCapacity(), 0x6000u);  // kept for the next block
}

TEST(ClapOutputEventList, ARebuiltArenaMovesTheSysExPayloadWithIt)
{
    ClapOutputEventList list(0x6000, 512, 1024);
    uint8_t payload[16];
    for (int i = 0; i < 16; ++i)
        payload[i] = static_cast<uint8_t>(0xA0 + i);
    clap_event_midi_sysex sysex{};
    sysex.header = header(CLAP_EVENT_MIDI_SYSEX, 0, sizeof(sysex));
    sysex.buffer = payload;
    sysex.size = sizeof(payload);
    ASSERT_TRUE(push(list, sysex.header));
    // The stored event still carries 0xA0 onwards afterwards, so the list copied the payload at
    // push time.
    std::memset(payload, 0, sizeof(payload));  // the copy, not the plug-in's buffer, is kept
    // These pushes grow the storage, moving the sysex event and its copied payload with it.
    for (uint32_t i = 1; i <= 1000; ++i) {
        clap_event_note event = note(CLAP_EVENT_NOTE_ON, 0, 60, 1);
        event.header.time = i;
        ASSERT_TRUE(push(list, event.header)) << i;
    }
    ASSERT_EQ(1001u, list.size());
    const auto* stored = reinterpret_cast<const clap_event_midi_sysex*>(list.get(0));
    const auto* arenaStart = reinterpret_cast<const uint8_t*>(list.get(0));
    // After the move, the stored buffer pointer must point just past the stored struct in the new
    // storage, not at the old storage.
    EXPECT_EQ(arenaStart + sizeof(clap_event_midi_sysex), stored->buffer);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(0xA0 + i, stored->buffer[i]);
    for (uint32_t i = 1; i <= 1000; ++i)
        EXPECT_EQ(i, list.get(i)->time);
}

TEST(ClapOutputEventList, APluginThatNeverStopsPushingIsRefusedAtTheBound)
{
    ClapOutputEventList list(0x6000, 512, 1024);
    alignas(8) uint8_t event[1024] = {};
    *reinterpret_cast<clap_event_header*>(event) = header(CLAP_EVENT_MIDI, 0, sizeof(event));
    uint32_t stored = 0;
    // The loop ends only when try_push refuses, so a list without a bound would never let this
    // test finish.
    while (push(list, *reinterpret_cast<const clap_event_header*>(event)))
        ++stored;
    EXPECT_LE(list.getCapacity(), ClapOutputEventList::kMaxCapacity);
    EXPECT_EQ(stored, list.size());
    // More than 10000 events of 1024 bytes each shows that growth went well past the initial
    // reservations before the bound stopped it.
    EXPECT_GT(stored, 10000u);
}

}  // namespace
