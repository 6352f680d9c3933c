/*
 * Translates between the engine's fixed-size PluginAudioEvent records and CLAP event structs, in
 * both directions, reading and writing the records at byte offsets. fromEngineEvent and
 * fromParameterChange build CLAP events for the plug-in's input. toEngineEvent and the parameter,
 * gesture and gain record builders turn the plug-in's output into engine records. fillTransport
 * and processResult convert the block's transport and the process status. Values are clamped, and
 * invalid keys, channels or kinds are rejected by answering false.
 */
#include "clap/ClapEventConversion.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "clap/abi/ext/NotePorts.h"

namespace clap_event_conversion {
namespace {

constexpr uint16_t kNoteSize = sizeof(clap_event_note);

// Copying with memcpy at a byte offset reads a field of any type regardless of the record's
// alignment or declared layout.
template <typename T>
T payloadAt(const PluginAudioEvent& record, size_t eventOffset)
{
    T value;
    std::memcpy(&value, reinterpret_cast<const uint8_t*>(&record) + eventOffset, sizeof(T));
    return value;
}

template <typename T>
void storeAt(PluginAudioEvent& record, size_t eventOffset, T value)
{
    std::memcpy(reinterpret_cast<uint8_t*>(&record) + eventOffset, &value, sizeof(T));
}

// Every event built here is in the core event space, with flags zero.
clap_event_header headerOf(uint16_t type, uint32_t size, uint32_t time)
{
    return clap_event_header{size, time, CLAP_CORE_EVENT_SPACE_ID, type, 0};
}

// Plain numbers clamped, NaN to the lower bound.
double clampValue(double value, double low, double high)
{
    // The negated test sends NaN, which fails every comparison, to low.
    if (!(value >= low))
        return low;
    return value > high ? high : value;
}

// -1 is the CLAP wildcard; keys 0..127 and channels 0..15 are the MIDI ranges.
bool isKeyOrWildcard(int32_t key)
{
    return key >= -1 && key <= 127;
}

bool isChannelOrWildcard(int32_t channel)
{
    return channel >= -1 && channel <= 15;
}

void makeNote(uint16_t type, uint32_t time, int32_t noteId, int16_t channel, int16_t key,
              double velocity, ClapHostEvent& out)
{
    // The struct is zeroed first, so any field not set below is zero; the port is always 0.
    out.note = clap_event_note{};
    out.note.header = headerOf(type, kNoteSize, time);
    out.note.note_id = noteId;
    out.note.port_index = 0;
    out.note.channel = channel;
    out.note.key = key;
    out.note.velocity = velocity;
}

void makeMidi(uint32_t time, uint8_t status, uint8_t first, uint8_t second, ClapHostEvent& out)
{
    out.midi = clap_event_midi{};
    out.midi.header = headerOf(CLAP_EVENT_MIDI, sizeof(clap_event_midi), time);
    out.midi.port_index = 0;
    out.midi.data[0] = status;
    out.midi.data[1] = first;
    out.midi.data[2] = second;
}

// 127 x velocity rounded half away from zero in single precision, within 1..127.
uint8_t midiVelocity(float velocity)
{
    // Example: 0.5 scales to 63.5 and rounds to 64; 0 and NaN give 1, and anything above 1.0 gives
    // 127.
    const float scaled = std::round(127.0f * velocity);
    if (!(scaled >= 1.0f))
        return 1;
    return scaled > 127.0f ? 127 : static_cast<uint8_t>(scaled);
}

bool expressionFromKind(uint8_t kind, float value, int32_t& expression, double& clapValue)
{
    const double v = value;
    switch (static_cast<NoteExpressionKind>(kind)) {
    case NoteExpressionKind::Volume:
        expression = CLAP_NOTE_EXPRESSION_VOLUME;
        // Volume is cubed, so an engine value of 1.2 becomes 1.728; the result is held within
        // 0..4.
        clapValue = clampValue(v * v * v, 0.0, 4.0);
        return true;
    case NoteExpressionKind::Pan:
        expression = CLAP_NOTE_EXPRESSION_PAN;
        // Pan and brightness map -1..1 onto 0..1, so 0 becomes 0.5.
        clapValue = clampValue(0.5 * v + 0.5, 0.0, 1.0);
        return true;
    case NoteExpressionKind::Tuning:
        expression = CLAP_NOTE_EXPRESSION_TUNING;
        clapValue = clampValue(v, -120.0, 120.0);
        return true;
    case NoteExpressionKind::Brightness:
        expression = CLAP_NOTE_EXPRESSION_BRIGHTNESS;
        clapValue = clampValue(0.5 * v + 0.5, 0.0, 1.0);
        return true;
    case NoteExpressionKind::Pressure:
        expression = CLAP_NOTE_EXPRESSION_PRESSURE;
        clapValue = clampValue(v, 0.0, 1.0);
        return true;
    }
    // The engine never sends another kind; from shared memory it is dropped, not trusted.
    return false;
}

// The inverse mapping for values from the plug-in: cube root for volume and 2v - 1 for pan and
// brightness, each clamped to the engine's range. An unknown expression id answers false.
bool kindFromExpression(int32_t expression, double v, NoteExpressionKind& kind, float& value)
{
    switch (expression) {
    case CLAP_NOTE_EXPRESSION_VOLUME:
        kind = NoteExpressionKind::Volume;
        value = static_cast<float>(clampValue(std::cbrt(v), 0.0, 4.0));
        return true;
    case CLAP_NOTE_EXPRESSION_PAN:
        kind = NoteExpressionKind::Pan;
        value = static_cast<float>(clampValue(2.0 * v - 1.0, -1.0, 1.0));
        return true;
    case CLAP_NOTE_EXPRESSION_TUNING:
        kind = NoteExpressionKind::Tuning;
        value = static_cast<float>(clampValue(v, -120.0, 120.0));
        return true;
    case CLAP_NOTE_EXPRESSION_BRIGHTNESS:
        kind = NoteExpressionKind::Brightness;
        value = static_cast<float>(clampValue(2.0 * v - 1.0, -1.0, 1.0));
        return true;
    case CLAP_NOTE_EXPRESSION_PRESSURE:
        kind = NoteExpressionKind::Pressure;
        value = static_cast<float>(clampValue(v, 0.0, 1.0));
        return true;
    default:
        return false;
    }
}

void clearRecord(PluginAudioEvent& out, PluginAudioEventType type)
{
    // The whole record is zeroed, so unused payload bytes and the sample offset read as zero
    // unless they are set afterwards.
    std::memset(&out, 0, sizeof(out));
    out.type = static_cast<int16_t>(type);
}

void storeNoteFields(PluginAudioEvent& out, int32_t noteId, int16_t channel, int16_t key)
{
    // Byte offsets 8, 12 and 14 are the ones fromEngineEvent reads the note id, channel and key
    // from.
    storeAt<int32_t>(out, 8, noteId);
    storeAt<int16_t>(out, 12, channel);
    storeAt<int16_t>(out, 14, key);
}

template <typename Event>
const Event* eventAs(const clap_event_header& event)
{
    // Answers null when the event's declared size is smaller than the struct, so a short event is
    // never read past its end.
    return event.size >= sizeof(Event) ? reinterpret_cast<const Event*>(&event) : nullptr;
}

}  // namespace

uint32_t blockTime(int32_t offset, uint32_t frames)
{
    // Example with 256 frames: an offset of -5 gives 0, 100 gives 100 and 300 gives 255; zero
    // frames always give 0.
    if (offset <= 0 || frames == 0)
        return 0;
    const uint32_t time = static_cast<uint32_t>(offset);
    return time < frames ? time : frames - 1;
}

bool fromEngineEvent(const PluginAudioEvent& record, uint32_t noteDialect, uint32_t frames,
                     ClapHostEvent& out)
{
    const uint32_t time = blockTime(record.sampleOffset, frames);
    const bool clapNotes = noteDialect == CLAP_NOTE_DIALECT_CLAP;
    switch (static_cast<PluginAudioEventType>(record.type)) {
    case PluginAudioEventType::Midi: {
        const uint8_t status = payloadAt<uint8_t>(record, 8);
        const uint8_t first = payloadAt<uint8_t>(record, 9);
        const uint8_t second = payloadAt<uint8_t>(record, 10);
        // In the CLAP dialect, statuses 0x80..0x9F (note off and note on, on any channel) become
        // CLAP notes; every other MIDI message passes through as raw MIDI.
        if (clapNotes && (status & 0xE0) == 0x80) {
            const uint16_t type = (status & 0xF0) == 0x90 ? CLAP_EVENT_NOTE_ON : CLAP_EVENT_NOTE_OFF;
            // Example: 0x93 with key 60 and velocity 127 gives a note on, with channel 3, key 60,
            // velocity 1.0 and note id -1.
            const float velocity = std::min(1.0f, static_cast<float>(second & 0x7F) * (1.0f / 127.0f));
            makeNote(type, time, -1, static_cast<int16_t>(status & 0x0F),
                     static_cast<int16_t>(first & 0x7F), velocity, out);
            return true;
        }
        makeMidi(time, status, first, second, out);
        return true;
    }
    case PluginAudioEventType::SysEx: {
        out.sysex = clap_event_midi_sysex{};
        out.sysex.header = headerOf(CLAP_EVENT_MIDI_SYSEX, sizeof(clap_event_midi_sysex), time);
        out.sysex.port_index = 0;
        // The plug-in reads the bytes straight from the engine record, so the record must outlive
        // the process call.
        out.sysex.buffer = record.payload;
        // The count byte is the engine's: never more than the 16-byte field holds.
        out.sysex.size = std::min<uint32_t>(payloadAt<uint8_t>(record, 24), 16);
        return true;
    }
    case PluginAudioEventType::NoteOn:
    case PluginAudioEventType::NoteOff: {
        const bool on = record.type == static_cast<int16_t>(PluginAudioEventType::NoteOn);
        const int32_t noteId = payloadAt<int32_t>(record, 8);
        const int16_t channel = payloadAt<int16_t>(record, 12);
        const int16_t key = payloadAt<int16_t>(record, 14);
        const float velocity = payloadAt<float>(record, 16);
        // The MIDI dialects get the note as a raw MIDI message with a velocity of 1..127; the
        // channel is masked to 4 bits and the key to 7.
        if (noteDialect == CLAP_NOTE_DIALECT_MIDI || noteDialect == CLAP_NOTE_DIALECT_MIDI_MPE) {
            makeMidi(time, static_cast<uint8_t>((on ? 0x90 : 0x80) | (channel & 0x0F)),
                     static_cast<uint8_t>(key & 0x7F), midiVelocity(velocity), out);
            return true;
        }
        // Only the CLAP-dialect path checks ranges; a key or channel out of range drops the event.
        if (!isKeyOrWildcard(key) || !isChannelOrWildcard(channel))
            return false;
        makeNote(on ? CLAP_EVENT_NOTE_ON : CLAP_EVENT_NOTE_OFF, time, noteId, channel, key,
                 std::isnan(velocity) ? 0.0 : static_cast<double>(velocity), out);
        return true;
    }
    case PluginAudioEventType::NoteChoke: {
        const int16_t channel = payloadAt<int16_t>(record, 12);
        const int16_t key = payloadAt<int16_t>(record, 14);
        if (!isKeyOrWildcard(key) || !isChannelOrWildcard(channel))
            return false;
        makeNote(CLAP_EVENT_NOTE_CHOKE, time, payloadAt<int32_t>(record, 8), channel, key, 0.0, out);
        return true;
    }
    case PluginAudioEventType::NoteExpression: {
        int32_t expression = 0;
        double value = 0;
        // The kind byte sits at offset 20 and the value at offset 16; an unknown kind drops the
        // event.
        if (!expressionFromKind(payloadAt<uint8_t>(record, 20), payloadAt<float>(record, 16),
                                expression, value))
            return false;
        out.expression = clap_event_note_expression{};
        out.expression.header =
            headerOf(CLAP_EVENT_NOTE_EXPRESSION, sizeof(clap_event_note_expression), time);
        out.expression.expression_id = expression;
        // The expression addresses its note by port, channel and key, never by note id.
        out.expression.note_id = -1;
        out.expression.port_index = 0;
        out.expression.channel = payloadAt<int16_t>(record, 12);
        out.expression.key = payloadAt<int16_t>(record, 14);
        out.expression.value = value;
        return true;
    }
    default:
        return false;
    }
}

void fromParameterChange(const PluginParameterChange& change, const ClapParamRecord& info,
                         uint32_t frames, ClapHostEvent& out)
{
    // Only the low 15 bits carry the sample offset; the higher bits are not read here.
    const uint32_t time = blockTime(change.sampleOffsetAndFlags & 0x7FFF, frames);
    const double range = info.max_value - info.min_value;
    const int16_t channel = change.channel;
    const int16_t key = change.key;
    // The port is -1 (any) only when both channel and key are wildcards; otherwise it is 0.
    const int16_t port = channel == -1 && key == -1 ? -1 : 0;
    if (change.isModulation == 1) {
        out.paramMod = clap_event_param_mod{};
        out.paramMod.header = headerOf(CLAP_EVENT_PARAM_MOD, sizeof(clap_event_param_mod), time);
        out.paramMod.param_id = info.id;
        out.paramMod.cookie = info.cookie;
        out.paramMod.note_id = change.noteId;
        out.paramMod.port_index = port;
        out.paramMod.channel = channel;
        out.paramMod.key = key;
        // A modulation amount is a span, so it is scaled by the range without adding the minimum.
        out.paramMod.amount = change.value * range;
        return;
    }
    out.paramValue = clap_event_param_value{};
    out.paramValue.header = headerOf(CLAP_EVENT_PARAM_VALUE, sizeof(clap_event_param_value), time);
    out.paramValue.param_id = info.id;
    out.paramValue.cookie = info.cookie;
    out.paramValue.note_id = change.noteId;
    out.paramValue.port_index = port;
    out.paramValue.channel = channel;
    out.paramValue.key = key;
    // Example: min -12, max 12 and a normalised 0.25 give -12 + 0.25 × 24 = -6.
    out.paramValue.value = info.min_value + change.value * range;
}

bool toEngineEvent(const clap_event_header& event, PluginAudioEvent& out)
{
    switch (event.type) {
    case CLAP_EVENT_NOTE_ON:
    case CLAP_EVENT_NOTE_OFF: {
        const auto* note = eventAs<clap_event_note>(event);
        // Compared as unsigned 16-bit numbers, so -1 is out of range too.
        if (note == nullptr || static_cast<uint16_t>(note->key) > 127 ||
            static_cast<uint16_t>(note->channel) > 15)
            return false;
        // Velocity is clamped to 0..1 on the way to the engine, and the note id is stored as -1.
        clearRecord(out, event.type == CLAP_EVENT_NOTE_ON ? PluginAudioEventType::NoteOn
                                                          : PluginAudioEventType::NoteOff);
        storeNoteFields(out, -1, note->channel, note->key);
        storeAt<float>(out, 16, static_cast<float>(clampValue(note->velocity, 0.0, 1.0)));
        return true;
    }
    case CLAP_EVENT_NOTE_CHOKE: {
        const auto* note = eventAs<clap_event_note>(event);
        // Unlike note on and note off, choke accepts the -1 wildcards for key and channel.
        if (note == nullptr || !isKeyOrWildcard(note->key) || !isChannelOrWildcard(note->channel))
            return false;
        clearRecord(out, PluginAudioEventType::NoteChoke);
        storeNoteFields(out, -1, note->channel, note->key);
        return true;
    }
    case CLAP_EVENT_NOTE_END: {
        const auto* note = eventAs<clap_event_note>(event);
        if (note == nullptr)
            return false;
        clearRecord(out, PluginAudioEventType::NoteEnd);
        // Note end is the only output kind that keeps the plug-in's note id; its channel and key
        // are stored without a range check.
        storeNoteFields(out, note->note_id, note->channel, note->key);
        return true;
    }
    case CLAP_EVENT_NOTE_EXPRESSION: {
        const auto* expression = eventAs<clap_event_note_expression>(event);
        NoteExpressionKind kind{};
        float value = 0;
        if (expression == nullptr ||
            !kindFromExpression(expression->expression_id, expression->value, kind, value))
            return false;
        clearRecord(out, PluginAudioEventType::NoteExpression);
        // A wildcard or out-of-range channel is pulled into 0..15, so -1 becomes 0; the key is
        // stored without a check.
        const int16_t channel = static_cast<int16_t>(std::clamp<int16_t>(expression->channel, 0, 15));
        storeNoteFields(out, -1, channel, expression->key);
        storeAt<float>(out, 16, value);
        storeAt<uint8_t>(out, 20, static_cast<uint8_t>(kind));
        return true;
    }
    case CLAP_EVENT_MIDI: {
        const auto* midi = eventAs<clap_event_midi>(event);
        if (midi == nullptr)
            return false;
        clearRecord(out, PluginAudioEventType::Midi);
        storeAt<uint8_t>(out, 8, midi->data[0]);
        storeAt<uint8_t>(out, 9, midi->data[1]);
        storeAt<uint8_t>(out, 10, midi->data[2]);
        return true;
    }
    case CLAP_EVENT_MIDI_SYSEX: {
        const auto* sysex = eventAs<clap_event_midi_sysex>(event);
        // At most 16 bytes fit in the record, and a non-empty message needs a buffer; otherwise
        // the event is dropped.
        if (sysex == nullptr || sysex->size > 16 || (sysex->size > 0 && sysex->buffer == nullptr))
            return false;
        clearRecord(out, PluginAudioEventType::SysEx);
        if (sysex->size > 0)
            std::memcpy(reinterpret_cast<uint8_t*>(&out) + 8, sysex->buffer, sysex->size);
        storeAt<uint8_t>(out, 24, static_cast<uint8_t>(sysex->size));
        return true;
    }
    default:
        return false;
    }
}

void parameterValueRecord(uint32_t id, int32_t listIndex, double normalised, bool record,
                          uint32_t time, PluginAudioEvent& out)
{
    clearRecord(out, PluginAudioEventType::ParameterValue);
    storeAt<uint32_t>(out, 8, id);
    storeAt<int32_t>(out, 12, listIndex);
    storeAt<double>(out, 16, normalised);
    storeAt<uint8_t>(out, 24, record ? 1 : 0);
    // Times above 32767 are capped, since the record's sample offset is a signed 16-bit field.
    out.sampleOffset = static_cast<int16_t>(std::min<uint32_t>(time, INT16_MAX));
}

void parameterGestureRecord(bool begin, uint32_t id, int32_t listIndex, uint32_t time,
                            PluginAudioEvent& out)
{
    clearRecord(out, begin ? PluginAudioEventType::ParameterGestureBegin
                           : PluginAudioEventType::ParameterGestureEnd);
    storeAt<uint32_t>(out, 8, id);
    storeAt<int32_t>(out, 12, listIndex);
    out.sampleOffset = static_cast<int16_t>(std::min<uint32_t>(time, INT16_MAX));
}

void gainAdjustmentRecord(double decibels, PluginAudioEvent& out)
{
    clearRecord(out, PluginAudioEventType::GainAdjustment);
    // The sample offset stays at the 0 that clearRecord left.
    storeAt<double>(out, 8, decibels);
}

double normalisedValue(double value, const ClapParamRecord& info)
{
    const double range = info.max_value - info.min_value;
    // A zero or NaN range answers 0. Example: min 20, max 20000 and a value of 10010 give 9990 /
    // 19980 = 0.5.
    if (!(range != 0.0) || std::isnan(range))
        return 0.0;
    return clampValue((value - info.min_value) / range, 0.0, 1.0);
}

int64_t toFixedPoint(double value)
{
    // 2^31 is CLAP's fixed-point scale for beat and second positions, so 1.5 becomes 3221225472;
    // NaN or an out-of-range value answers INT64_MIN.
    const double scaled = value * 2147483648.0;
    // The int64 range is [-2^63, 2^63); NaN fails both tests.
    if (!(scaled >= -9223372036854775808.0 && scaled < 9223372036854775808.0))
        return INT64_MIN;
    return static_cast<int64_t>(std::round(scaled));
}

void fillTransport(const PluginTransportInfo& info, clap_event_transport& transport,
                   int64_t& steadyTime)
{
    // The block is the engine's: a tempo or time signature it did not fill (zero, NaN) is not
    // announced, since plug-ins divide by them.
    uint32_t flags = CLAP_TRANSPORT_HAS_BEATS_TIMELINE | CLAP_TRANSPORT_HAS_SECONDS_TIMELINE;
    if (info.tempo > 0 && std::isfinite(info.tempo))
        flags |= CLAP_TRANSPORT_HAS_TEMPO;
    if (info.timeSignatureNumerator > 0 && info.timeSignatureDenominator > 0)
        flags |= CLAP_TRANSPORT_HAS_TIME_SIGNATURE;
    // The engine's flag bits map one to one: 0x1 to playing, 0x20 to recording, and 0x10 (below)
    // to an active loop.
    if ((info.flags & 0x1) != 0)
        flags |= CLAP_TRANSPORT_IS_PLAYING;
    if ((info.flags & 0x20) != 0)
        flags |= CLAP_TRANSPORT_IS_RECORDING;
    transport.tempo = info.tempo;
    transport.tempo_inc = 0;
    transport.tsig_num = info.timeSignatureNumerator;
    transport.tsig_denom = info.timeSignatureDenominator;
    // The engine's steady sample counter goes back through steadyTime rather than through the
    // transport struct.
    steadyTime = info.steadySampleCounter;
    transport.song_pos_beats = toFixedPoint(info.songPositionBeats);
    transport.song_pos_seconds = toFixedPoint(info.songPositionSeconds);
    transport.bar_start = toFixedPoint(info.barStartBeats);
    transport.bar_number = info.barNumber;
    if ((info.flags & 0x10) != 0) {
        flags |= CLAP_TRANSPORT_IS_LOOP_ACTIVE;
        transport.loop_start_beats = toFixedPoint(info.loopStartBeats);
        transport.loop_end_beats = toFixedPoint(info.loopEndBeats);
        transport.loop_start_seconds = toFixedPoint(info.loopStartSeconds);
        transport.loop_end_seconds = toFixedPoint(info.loopEndSeconds);
    } else {
        transport.loop_start_beats = 0;
        transport.loop_end_beats = 0;
        transport.loop_start_seconds = 0;
        transport.loop_end_seconds = 0;
    }
    transport.flags = flags;
}

int32_t processResult(clap_process_status status, bool firstFlag, bool editorOpen)
{
    // The first flag or an open editor answers 1, whatever the plug-in returned. Otherwise ERROR
    // and SLEEP answer 0, CONTINUE answers 1, and every other status answers 2.
    if (firstFlag || editorOpen)
        return 1;
    switch (status) {
    case CLAP_PROCESS_ERROR:
    case CLAP_PROCESS_SLEEP:
        return 0;
    case CLAP_PROCESS_CONTINUE:
        return 1;
    default:
        return 2;
    }
}

}  // namespace clap_event_conversion
