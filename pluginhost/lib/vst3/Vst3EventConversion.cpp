/*
 * Converts between the engine's PluginAudioEvent records and VST 3 Events in both directions.
 * fromEngineEvent reads fields at fixed byte offsets through memcpy and fills an InputResult. That
 * result is either an Event or a channel message (controller, program change, channel pressure,
 * pitch bend), and input it cannot use leaves the kind at None. toEngineEvent rebuilds a record
 * from a plug-in's output Event, returns whether one was produced, and sends out-of-range plug-in
 * values to an OutputReporter. OutputNoteTable links output note ids to channel and pitch between
 * note-on and note-off. Later note-expression events carry only a note id, so the table lets them
 * be addressed.
 */
#include "vst3/Vst3EventConversion.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "pluginterfaces/vst/ivstmidicontrollers.h"
#include "pluginterfaces/vst/ivstnoteexpression.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace vst3_event_conversion {
namespace {

// memcpy reads unaligned bytes without aliasing a different type; the caller must keep offset +
// sizeof(T) inside the record, which is not checked.
template <typename T>
T read(const PluginAudioEvent& record, size_t offset)
{
    T value;
    std::memcpy(&value, reinterpret_cast<const uint8_t*>(&record) + offset, sizeof(T));
    return value;
}

// Mirror of read: copies the value's bytes to the offset, with the same unchecked bound.
template <typename T>
void write(PluginAudioEvent& record, size_t offset, T value)
{
    std::memcpy(reinterpret_cast<uint8_t*>(&record) + offset, &value, sizeof(T));
}

// x brought into lo..hi; NaN gives lo.
double clampValue(double x, double lo, double hi)
{
    // Every comparison with NaN is false, so NaN fails this test and gives lo. For example
    // clampValue(NaN, 0, 1) = 0 and clampValue(1.7, 0, 1) = 1.
    if (!(x >= lo))
        return lo;
    return x > hi ? hi : x;
}

void prepare(const PluginAudioEvent& record, int32_t frames, uint16 type, InputResult& out)
{
    // Every Event starts zeroed on bus 0; a non-finite position becomes 0.
    out.kind = InputResult::Event;
    out.event = Event{};
    out.event.busIndex = 0;
    out.event.sampleOffset = blockOffset(record.sampleOffset, frames);
    out.event.ppqPosition = std::isfinite(record.position) ? record.position : 0.0;
    out.event.flags = 0;
    out.event.type = type;
}

void noteOn(const PluginAudioEvent& record, int32_t frames, int32_t channel, int32_t key, float velocity,
            InputResult& out)
{
    prepare(record, frames, Event::kNoteOnEvent, out);
    NoteOnEvent& note = out.event.noteOn;
    note.channel = static_cast<int16>(channel);
    note.pitch = static_cast<int16>(key);
    note.velocity = velocity;
    note.tuning = 0.0f;
    note.length = -1;
    note.noteId = hostNoteId(channel, key);
}

void noteOff(const PluginAudioEvent& record, int32_t frames, int32_t channel, int32_t key, float velocity,
             InputResult& out)
{
    prepare(record, frames, Event::kNoteOffEvent, out);
    NoteOffEvent& note = out.event.noteOff;
    note.channel = static_cast<int16>(channel);
    note.pitch = static_cast<int16>(key);
    note.velocity = velocity;
    note.tuning = 0.0f;
    note.noteId = hostNoteId(channel, key);
}

void polyPressure(const PluginAudioEvent& record, int32_t frames, int32_t channel, int32_t key, float pressure,
                  InputResult& out)
{
    prepare(record, frames, Event::kPolyPressureEvent, out);
    PolyPressureEvent& event = out.event.polyPressure;
    event.channel = static_cast<int16>(channel);
    event.pitch = static_cast<int16>(key);
    event.pressure = pressure;
    event.noteId = hostNoteId(channel, key);
}

void rawMidi(const PluginAudioEvent& record, int32_t frames, InputResult& out)
{
    // The bytes at offsets 8, 9 and 10 are taken as the status and two data bytes.
    const uint8_t status = read<uint8_t>(record, 8);
    const uint8_t first = read<uint8_t>(record, 9);
    const uint8_t second = read<uint8_t>(record, 10);
    // The low nibble is the channel and the high nibble picks the message.
    const int32_t channel = status & 0x0F;
    switch (status & 0xF0) {
    case 0x90:
        if (first > 127)
            return;  // not a key
        noteOn(record, frames, channel, first,
               static_cast<float>(std::clamp<int32_t>(second, 1, 127) / 127.0), out);
        return;
    case 0x80:
        if (first > 127)
            return;
        noteOff(record, frames, channel, first,
                static_cast<float>(std::clamp<int32_t>(second, 0, 127) / 127.0), out);
        return;
    case 0xA0:
        if (first > 127)
            return;
        polyPressure(record, frames, channel, first,
                     static_cast<float>(std::min<int32_t>(second, 127) / 127.0), out);
        return;
    case 0xB0:
        out.kind = InputResult::Controller;
        out.channel = channel;
        // Controller bytes are masked, not rejected: a first byte of 0x85 gives controller 5.
        out.number = first & 0x7F;
        out.value = (second & 0x7F) / 127.0;
        return;
    case 0xC0:
        out.kind = InputResult::ProgramChange;
        out.channel = channel;
        out.number = first & 0x7F;
        return;
    case 0xD0:
        out.kind = InputResult::ChannelPressure;
        out.channel = channel;
        out.value = (first & 0x7F) / 127.0;
        return;
    case 0xE0:
        out.kind = InputResult::PitchBend;
        out.channel = channel;
        // The second byte is the high 7 bits. first = 0, second = 64 gives 8192 / 16383 ≈ 0.50003,
        // and both bytes at 127 give 1.0.
        out.value = static_cast<float>((second & 0x7F) * 128 + (first & 0x7F)) / 16383.0f;
        return;
    default:
        return;  // system messages and data bytes
    }
}

void expression(const PluginAudioEvent& record, int32_t frames, int32_t channel, int32_t key, InputResult& out)
{
    // The value is a float at offset 16, and the byte at offset 20 picks the kind.
    const double v = read<float>(record, 16);
    NoteExpressionTypeID type;
    double value;
    switch (read<uint8_t>(record, 20)) {
    case 0:
        type = kVolumeTypeID;
        // v = 1 gives 0.25, and v = 2 gives 2.0, which the clamp below cuts to 1.
        value = v * v * v / 4.0;
        break;
    case 1:
        type = kPanTypeID;
        // Maps -1..1 to 0..1: -1 gives 0, 0 gives 0.5, 1 gives 1.
        value = v / 2.0 + 0.5;
        break;
    case 2:
        type = kTuningTypeID;
        // v = 120 gives 1.0, -120 gives 0, and 12 gives 0.55.
        value = v / 240.0 + 0.5;
        break;
    case 3:
        type = kBrightnessTypeID;
        value = v / 2.0 + 0.5;
        break;
    case 4:
        // Kind 4 becomes a poly-pressure event instead of a note expression.
        polyPressure(record, frames, channel, key, static_cast<float>(clampValue(v, 0.0, 1.0)), out);
        return;
    default:
        // An unknown kind leaves out.kind at the None set by fromEngineEvent.
        return;
    }
    prepare(record, frames, Event::kNoteExpressionValueEvent, out);
    NoteExpressionValueEvent& event = out.event.noteExpressionValue;
    event.typeId = type;
    event.noteId = hostNoteId(channel, key);
    event.value = clampValue(value, 0.0, 1.0);
}

// A velocity as the engine reads it: above 2 a MIDI velocity, then 0..1.
float engineVelocity(float velocity)
{
    // 100.0 gives trunc(100)/127 ≈ 0.787. 1.5 and 2.0 are not above 2, so the clamp makes them
    // 1.0. 2.5 is above 2, so it becomes 2/127 ≈ 0.0157.
    double w = velocity;
    if (w > 2.0)
        w = std::trunc(w) / 127.0;
    return static_cast<float>(clampValue(w, 0.0, 1.0));
}

void noteRecord(PluginAudioEventType type, int16_t channel, int16_t key, float velocity, PluginAudioEvent& out)
{
    out.type = static_cast<int16_t>(type);
    write<int32_t>(out, 8, -1);
    write<uint16_t>(out, 12, static_cast<uint16_t>(channel));
    write<uint16_t>(out, 14, static_cast<uint16_t>(key));
    write<float>(out, 16, velocity);
}

void expressionRecord(int16_t channel, int16_t key, uint8_t kind, float value, PluginAudioEvent& out)
{
    out.type = static_cast<int16_t>(PluginAudioEventType::NoteExpression);
    write<int32_t>(out, 8, -1);
    write<uint16_t>(out, 12, static_cast<uint16_t>(channel));
    write<uint16_t>(out, 14, static_cast<uint16_t>(key));
    write<float>(out, 16, value);
    write<uint8_t>(out, 20, kind);
}

void midiRecord(uint8_t status, uint8_t first, uint8_t second, PluginAudioEvent& out)
{
    out.type = static_cast<int16_t>(PluginAudioEventType::Midi);
    write<uint8_t>(out, 8, status);
    write<uint8_t>(out, 9, first);
    write<uint8_t>(out, 10, second);
}

bool velocityOutOfRange(float velocity)
{
    // Written as a negated range test so that NaN also counts as out of range.
    return !(velocity >= 0.0f && velocity <= 1.0f);
}

}  // namespace

int32_t blockOffset(int32_t offset, int32_t frames)
{
    // With frames = 256, offset 300 gives 255, -5 gives 0, and any offset with frames = 0 gives 0.
    if (offset < 0 || frames <= 0)
        return 0;
    return offset >= frames ? frames - 1 : offset;
}

void fromEngineEvent(const PluginAudioEvent& record, int32_t frames, InputResult& out)
{
    // Every path that does not produce a result leaves this None.
    out.kind = InputResult::None;
    switch (static_cast<PluginAudioEventType>(record.type)) {
    case PluginAudioEventType::Midi:
        rawMidi(record, frames, out);
        return;
    case PluginAudioEventType::SysEx: {
        prepare(record, frames, Event::kDataEvent, out);
        DataEvent& data = out.event.data;
        data.type = DataEvent::kMidiSysEx;
        // The length byte may claim more than the 16-byte field holds.
        data.size = std::min<uint32>(read<uint8_t>(record, 24), 16);
        data.bytes = record.payload;
        return;
    }
    case PluginAudioEventType::NoteOn:
    case PluginAudioEventType::NoteOff:
    case PluginAudioEventType::NoteExpression: {
        const uint16_t channel = read<uint16_t>(record, 12);
        const uint16_t key = read<uint16_t>(record, 14);
        // Out-of-range channels or keys produce nothing.
        if (channel > 15 || key > 127)
            return;
        // The clamped velocity is used by note-on and note-off; the expression path reads offset
        // 16 again.
        const float velocity = static_cast<float>(clampValue(read<float>(record, 16), 0.0, 1.0));
        if (record.type == static_cast<int16_t>(PluginAudioEventType::NoteOn))
            noteOn(record, frames, channel, key, velocity, out);
        else if (record.type == static_cast<int16_t>(PluginAudioEventType::NoteOff))
            noteOff(record, frames, channel, key, velocity, out);
        else
            expression(record, frames, channel, key, out);
        return;
    }
    default:
        return;
    }
}

// A channel and pitch that are already held keep their entry and take the new id. When the table
// is full, a new note is not tracked, and its expressions are later dropped.
void OutputNoteTable::noteOn(int32_t noteId, int16_t channel, int16_t pitch)
{
    for (int32_t i = 0; i < count; ++i) {
        if (entries[i].channel == channel && entries[i].pitch == pitch) {
            entries[i].noteId = noteId;
            return;
        }
    }
    if (count < kCapacity)
        entries[count++] = Entry{noteId, channel, pitch};
}

void OutputNoteTable::noteOff(int16_t channel, int16_t pitch)
{
    // Entries are swap-removed. Removing (0,60) from [(0,60), (0,62), (0,60)]: C moves to index 0
    // and matches, then B moves there and does not, leaving [(0,62)].
    for (int32_t i = 0; i < count;) {
        if (entries[i].channel == channel && entries[i].pitch == pitch)
            entries[i] = entries[--count];  // the last entry moves here and is compared in turn
        else
            ++i;
    }
}

// Linear scan that returns the first entry with that id.
const OutputNoteTable::Entry* OutputNoteTable::find(int32_t noteId) const
{
    for (int32_t i = 0; i < count; ++i) {
        if (entries[i].noteId == noteId)
            return &entries[i];
    }
    return nullptr;
}

bool toEngineEvent(const Event& event, int32_t frames, OutputNoteTable& notes, OutputReporter& reporter,
                   PluginAudioEvent& out)
{
    // Every output starts from a zeroed record, so unwritten bytes are 0.
    out = PluginAudioEvent{};
    // The offset is bounded to 0..frames-1 before it is narrowed to int16.
    out.sampleOffset = static_cast<int16_t>(blockOffset(event.sampleOffset, frames));
    switch (event.type) {
    case Event::kNoteOnEvent: {
        const NoteOnEvent& note = event.noteOn;
        const uint16_t channel = static_cast<uint16_t>(note.channel);
        const uint16_t pitch = static_cast<uint16_t>(note.pitch);
        // The cast makes a negative channel large: -1 becomes 65535 and is dropped here without a
        // report.
        if (channel > 15)
            return false;
        if (pitch > 127) {
            reporter.reportOutputProblem(OutputProblem::NoteOnPitch, note.pitch);
            return false;
        }
        // An out-of-range velocity is reported but still sent, scaled by engineVelocity.
        if (velocityOutOfRange(note.velocity))
            reporter.reportOutputProblem(OutputProblem::NoteOnVelocity, note.velocity);
        noteRecord(PluginAudioEventType::NoteOn, static_cast<int16_t>(channel), static_cast<int16_t>(pitch),
                   engineVelocity(note.velocity), out);
        // A note id of -1 is not tracked, so no expression can address that note.
        if (note.noteId != -1)
            notes.noteOn(note.noteId, static_cast<int16_t>(channel), static_cast<int16_t>(pitch));
        return true;
    }
    case Event::kNoteOffEvent: {
        const NoteOffEvent& note = event.noteOff;
        const uint16_t channel = static_cast<uint16_t>(note.channel);
        const uint16_t pitch = static_cast<uint16_t>(note.pitch);
        if (channel > 15)
            return false;
        if (pitch > 127) {
            reporter.reportOutputProblem(OutputProblem::NoteOffPitch, note.pitch);
            return false;
        }
        if (velocityOutOfRange(note.velocity))
            reporter.reportOutputProblem(OutputProblem::NoteOffVelocity, note.velocity);
        noteRecord(PluginAudioEventType::NoteOff, static_cast<int16_t>(channel), static_cast<int16_t>(pitch),
                   engineVelocity(note.velocity), out);
        // Every entry with this channel and pitch is removed, whatever id it had.
        if (note.noteId != -1)
            notes.noteOff(static_cast<int16_t>(channel), static_cast<int16_t>(pitch));
        return true;
    }
    case Event::kPolyPressureEvent: {
        const PolyPressureEvent& pressure = event.polyPressure;
        const uint16_t channel = static_cast<uint16_t>(pressure.channel);
        const uint16_t pitch = static_cast<uint16_t>(pressure.pitch);
        if (channel > 15)
            return false;
        if (pitch > 127) {
            reporter.reportOutputProblem(OutputProblem::PolyPressurePitch, pressure.pitch);
            return false;
        }
        const float p = pressure.pressure;
        if (velocityOutOfRange(p))
            reporter.reportOutputProblem(OutputProblem::PolyPressureValue, p);
        // 64 gives 64/127 ≈ 0.504, 200 gives 1.0, and -0.2 or NaN give 0.
        const float value = p > 1.0f ? std::min(1.0f, p / 127.0f) : (p > 0.0f ? p : 0.0f);
        // Kind 4 is read back as poly pressure by expression() on the input side.
        expressionRecord(static_cast<int16_t>(channel), static_cast<int16_t>(pitch), 4, value, out);
        return true;
    }
    case Event::kNoteExpressionValueEvent: {
        const NoteExpressionValueEvent& expression = event.noteExpressionValue;
        const OutputNoteTable::Entry* note = notes.find(expression.noteId);
        // An expression for an id that is not in the table produces no record.
        if (note == nullptr)
            return false;
        const double x = expression.value;
        uint8_t kind;
        double value;
        switch (expression.typeId) {
        case kVolumeTypeID:
            kind = 0;
            // Volume 0.25 gives 1.0, pan 0 gives -1, tuning 0.55 gives 12, and brightness 1 gives
            // 1.
            value = 4.0 * x;
            break;
        case kPanTypeID:
            kind = 1;
            value = 2.0 * x - 1.0;
            break;
        case kTuningTypeID:
            kind = 2;
            value = 240.0 * x - 120.0;
            break;
        case kBrightnessTypeID:
            kind = 3;
            value = 2.0 * x - 1.0;
            break;
        default:
            return false;
        }
        expressionRecord(note->channel, note->pitch, kind, static_cast<float>(value), out);
        return true;
    }
    case Event::kLegacyMIDICCOutEvent: {
        const LegacyMIDICCOutEvent& cc = event.midiCCOut;
        // Channel and values are masked to MIDI ranges instead of being rejected.
        const uint8_t channel = static_cast<uint8_t>(cc.channel) & 0x0F;
        const uint8_t value = static_cast<uint8_t>(cc.value) & 0x7F;
        const uint8_t value2 = static_cast<uint8_t>(cc.value2) & 0x7F;
        // Numbers below 128 are plain controllers. Aftertouch and pitch bend get their own status
        // bytes, and any other number produces nothing.
        if (cc.controlNumber < 128)
            midiRecord(static_cast<uint8_t>(0xB0 | channel), cc.controlNumber, value, out);
        else if (cc.controlNumber == ControllerNumbers::kAfterTouch)
            midiRecord(static_cast<uint8_t>(0xD0 | channel), value, 0, out);
        else if (cc.controlNumber == ControllerNumbers::kPitchBend)
            midiRecord(static_cast<uint8_t>(0xE0 | channel), value, value2, out);
        else
            return false;
        return true;
    }
    default:
        return false;
    }
}

void gainReductionRecord(double decibels, PluginAudioEvent& out)
{
    // Unlike toEngineEvent, the offset is always 0; the decibels value is stored as a double at
    // offset 8.
    out = PluginAudioEvent{};
    out.type = static_cast<int16_t>(PluginAudioEventType::GainAdjustment);
    out.sampleOffset = 0;
    write<double>(out, 8, decibels);
}

}  // namespace vst3_event_conversion
