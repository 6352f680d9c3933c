#pragma once

// The layout of one audio slot of the shared audio memory, and its records. The engine and the
// host program map the same block; slot k starts at base + k x kSlotSize and belongs to the
// engine's audio thread k. Nothing here allocates or locks: the records are plain bytes that the
// two processes take turns on, synchronised by the audio command pipes (one command, one
// answer), never by a lock.
//
// Every count in a slot comes from the other process. Readers clamp it to its list's capacity
// (clampCount) before they index a list, so a wrong count cannot reach outside the slot.
//
// Threads: the records are touched by the one audio thread that runs a command on the slot.

#include <atomic>
#include <cstdint>

namespace plugin_audio_slot {

constexpr uint64_t kSlotSize = 0x2D00A0;  // 2,949,280 bytes, a multiple of 32
constexpr uint64_t kBlockPadding = 31;
constexpr int32_t kMaxFrames = 1024;
constexpr int32_t kSlotChannels = 128;
constexpr uint64_t kChannelStride = 0x1000;
constexpr uint64_t kInputChannelsOffset = 0x000000;
constexpr uint64_t kOutputChannelsOffset = 0x080000;
constexpr uint64_t kInputEventsOffset = 0x100000;     // list A
constexpr uint64_t kOutputEventsOffset = 0x128000;    // list B
constexpr uint64_t kParameterChangesOffset = 0x150000;  // list C
constexpr uint64_t kTransportOffset = 0x2D0000;
constexpr uint64_t kInputEventCountOffset = 0x2D0080;
constexpr uint64_t kParameterChangeCountOffset = 0x2D0084;
constexpr uint64_t kOutputEventCountOffset = 0x2D0088;
constexpr int32_t kInputEventCapacity = 4096;
constexpr int32_t kOutputEventCapacity = 4096;
constexpr int32_t kParameterChangeCapacity = 65536;

// Size of the block for n slots.
constexpr uint64_t blockSize(int32_t slotCount)
{
    return static_cast<uint64_t>(slotCount) * kSlotSize + kBlockPadding;
}

// A count stored by the other process, read once and brought into 0..capacity.
inline int32_t clampCount(const int32_t* count, int32_t capacity)
{
    const int32_t value = std::atomic_ref<const int32_t>(*count).load(std::memory_order_relaxed);
    if (value < 0)
        return 0;
    return value > capacity ? capacity : value;
}

}  // namespace plugin_audio_slot

enum class PluginAudioEventType : int16_t
{
    Midi = 0,
    SysEx = 1,
    NoteOn = 2,
    NoteOff = 3,
    NoteChoke = 4,
    NoteEnd = 5,
    NoteExpression = 6,
    ParameterGestureBegin = 7,
    ParameterValue = 8,
    ParameterGestureEnd = 9,
    GainAdjustment = 10,
    HostChannelParameter = 11,
    SendCount = 12,
};

// One event of list A (engine to plug-in) or list B (plug-in to engine), 40 bytes. The payload's
// meaning depends on the type; the format code reads it with memcpy at the documented offsets.
struct PluginAudioEvent
{
    double position;         // musical position in beats
    uint8_t payload[24];     // bytes 8..31
    int16_t type;            // PluginAudioEventType
    int16_t sampleOffset;    // 0 .. frames - 1
    uint8_t reserved[4];
};
static_assert(sizeof(PluginAudioEvent) == 40);

// One parameter change of list C, 24 bytes.
struct PluginParameterChange
{
    double value;
    int32_t noteId;
    uint16_t parameterIndex;
    uint16_t sampleOffsetAndFlags;  // bits 0-14 offset, bit 15 "do not mirror to a VST 3 editor"
    uint8_t isModulation;
    int8_t key;
    int8_t channel;
    uint8_t reserved[5];
};
static_assert(sizeof(PluginParameterChange) == 24);

// The transport block of a slot, 128 bytes.
struct PluginTransportInfo
{
    double sampleRate;
    double tempo;
    double songPositionBeats;
    double songPositionSeconds;
    double systemTimeNanos;
    double barStartBeats;
    double loopStartBeats;
    double loopEndBeats;
    double loopStartSeconds;
    double loopEndSeconds;
    int64_t songPositionSamples;
    int64_t steadySampleCounter;
    int32_t barNumber;
    int32_t inputLatency;
    int32_t outputLatency;
    uint32_t flags;
    uint16_t timeSignatureNumerator;
    uint16_t timeSignatureDenominator;
    uint8_t reserved1[4];
    int16_t vendorExtensionFirst;
    int16_t vendorExtensionSecond;
    uint8_t reserved2[4];
};
static_assert(sizeof(PluginTransportInfo) == 128);
