#pragma once

// Our own declarations of the VST 2.4 plug-in interface: the effect record, the opcodes of
// both directions (host to plug-in: dispatcher; plug-in to host: the audioMaster callback), the
// flags, events, time information, pin and parameter properties, key names and editor
// rectangles. Written from the numbers and x64 layouts the system's design gives; no published
// header is used. Every structure's size and every offset the host reads or writes is checked
// below, so a wrong declaration fails the build instead of corrupting a plug-in's memory.
//
// Threads: plain data; each user states its own thread rules.

#include <cstddef>
#include <cstdint>

namespace vst2 {

struct AEffect;

// The plug-in's dispatcher and the host callback share one signature shape.
using DispatcherProc = intptr_t (*)(AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                                    void* ptr, float opt);
using AudioMasterCallback = intptr_t (*)(AEffect* effect, int32_t opcode, int32_t index,
                                         intptr_t value, void* ptr, float opt);
using ProcessProc = void (*)(AEffect* effect, float** inputs, float** outputs, int32_t frames);
using SetParameterProc = void (*)(AEffect* effect, int32_t index, float value);
using GetParameterProc = float (*)(AEffect* effect, int32_t index);
// The module's entry ("VSTPluginMain", or "main" in older modules).
using EntryProc = AEffect* (*)(AudioMasterCallback host);

inline constexpr int32_t kEffectMagic = 0x56737450;  // 'VstP'

// The effect record. The plug-in owns it; the host reads it and writes resvd1 only. Fields the
// host never touches are kept as reserved bytes of the right size.
struct AEffect
{
    int32_t magic;
    uint8_t reservedAfterMagic[4];
    DispatcherProc dispatcher;
    ProcessProc process;  // accumulating process, used without the can-replace flag
    SetParameterProc setParameter;
    GetParameterProc getParameter;
    int32_t numPrograms;
    int32_t numParams;
    int32_t numInputs;
    int32_t numOutputs;
    int32_t flags;
    uint8_t reservedAfterFlags[4];
    intptr_t resvd1;  // the host's own pointer: our Vst2PluginInstance
    intptr_t resvd2;
    int32_t initialDelay;
    uint8_t reservedQualities[12];
    void* object;  // the plug-in's own pointer
    void* user;
    int32_t uniqueID;
    int32_t version;
    ProcessProc processReplacing;
    void* processDoubleReplacing;
    uint8_t future[56];
};

static_assert(offsetof(AEffect, magic) == 0);
static_assert(offsetof(AEffect, dispatcher) == 8);
static_assert(offsetof(AEffect, process) == 16);
static_assert(offsetof(AEffect, setParameter) == 24);
static_assert(offsetof(AEffect, getParameter) == 32);
static_assert(offsetof(AEffect, numPrograms) == 40);
static_assert(offsetof(AEffect, numParams) == 44);
static_assert(offsetof(AEffect, numInputs) == 48);
static_assert(offsetof(AEffect, numOutputs) == 52);
static_assert(offsetof(AEffect, flags) == 56);
static_assert(offsetof(AEffect, resvd1) == 64);
static_assert(offsetof(AEffect, initialDelay) == 80);
static_assert(offsetof(AEffect, object) == 96);
static_assert(offsetof(AEffect, uniqueID) == 112);
static_assert(offsetof(AEffect, version) == 116);
static_assert(offsetof(AEffect, processReplacing) == 120);
static_assert(sizeof(AEffect) == 192);

// AEffect::flags
enum EffectFlags : int32_t
{
    effFlagsHasEditor = 1 << 0,
    effFlagsCanReplacing = 1 << 4,
    effFlagsProgramChunks = 1 << 5,
    effFlagsIsSynth = 1 << 8,
    effFlagsNoSoundInStop = 1 << 9,
};

// Host to plug-in (the effect's dispatcher).
enum EffectOpcode : int32_t
{
    effOpen = 0,
    effClose = 1,
    effSetProgram = 2,
    effGetProgram = 3,
    effSetProgramName = 4,
    effGetProgramName = 5,
    effGetParamLabel = 6,
    effGetParamDisplay = 7,
    effGetParamName = 8,
    effSetSampleRate = 10,
    effSetBlockSize = 11,
    effMainsChanged = 12,
    effEditGetRect = 13,
    effEditOpen = 14,
    effEditClose = 15,
    effEditIdle = 19,
    effGetChunk = 23,
    effSetChunk = 24,
    effProcessEvents = 25,
    effCanBeAutomated = 26,
    effGetProgramNameIndexed = 29,
    effGetInputProperties = 33,
    effGetOutputProperties = 34,
    effGetPlugCategory = 35,
    effGetEffectName = 45,
    effGetVendorString = 47,
    effGetProductString = 48,
    effGetVendorVersion = 49,
    effVendorSpecific = 50,
    effCanDo = 51,
    effGetTailSize = 52,
    effIdle = 53,
    effGetParameterProperties = 56,
    effGetVstVersion = 58,
    effEditKeyDown = 59,
    effEditKeyUp = 60,
    effGetMidiKeyName = 66,
    effBeginSetProgram = 67,
    effEndSetProgram = 68,
    effShellGetNextPlugin = 70,
    effStartProcess = 71,
    effStopProcess = 72,
    effBeginLoadBank = 75,
};

// Plug-in to host (the audioMaster callback).
enum AudioMasterOpcode : int32_t
{
    audioMasterAutomate = 0,
    audioMasterVersion = 1,
    audioMasterCurrentId = 2,
    audioMasterIdle = 3,
    audioMasterGetTime = 7,
    audioMasterProcessEvents = 8,
    audioMasterIOChanged = 13,
    audioMasterNeedIdle = 14,
    audioMasterSizeWindow = 15,
    audioMasterGetSampleRate = 16,
    audioMasterGetBlockSize = 17,
    audioMasterGetInputLatency = 18,
    audioMasterGetOutputLatency = 19,
    audioMasterGetCurrentProcessLevel = 23,
    audioMasterGetVendorString = 32,
    audioMasterGetProductString = 33,
    audioMasterGetVendorVersion = 34,
    audioMasterCanDo = 37,
    audioMasterGetLanguage = 38,
    audioMasterUpdateDisplay = 42,
    audioMasterBeginEdit = 43,
    audioMasterEndEdit = 44,
};

// effGetPlugCategory answers.
enum PlugCategory : int32_t
{
    kPlugCategUnknown = 0,
    kPlugCategEffect = 1,
    kPlugCategSynth = 2,
    kPlugCategShell = 10,
    kPlugCategGenerator = 11,
};

// audioMasterGetCurrentProcessLevel answers.
enum ProcessLevel : int32_t
{
    kVstProcessLevelUnknown = 0,
    kVstProcessLevelUser = 1,
    kVstProcessLevelRealtime = 2,
    kVstProcessLevelOffline = 4,
};

// ---- Events ---------------------------------------------------------------------------------

enum EventType : int32_t
{
    kVstMidiType = 1,
    kVstSysExType = 6,
};

// The common head of every event; byteSize counts the whole event.
struct VstEvent
{
    int32_t type;
    int32_t byteSize;
    int32_t deltaFrames;
    int32_t flags;
    uint8_t data[16];
};
static_assert(sizeof(VstEvent) == 32);

struct VstMidiEvent
{
    int32_t type;  // kVstMidiType
    int32_t byteSize;
    int32_t deltaFrames;
    int32_t flags;
    int32_t noteLength;
    int32_t noteOffset;
    uint8_t midiData[4];
    int8_t detune;
    uint8_t noteOffVelocity;
    uint8_t reserved1;
    uint8_t reserved2;
};
static_assert(sizeof(VstMidiEvent) == 32);
static_assert(offsetof(VstMidiEvent, deltaFrames) == 8);
static_assert(offsetof(VstMidiEvent, midiData) == 24);

struct VstMidiSysexEvent
{
    int32_t type;  // kVstSysExType
    int32_t byteSize;
    int32_t deltaFrames;
    int32_t flags;
    int32_t dumpBytes;
    uint8_t reservedAlignment[4];
    intptr_t resvd1;
    const uint8_t* sysexDump;
    intptr_t resvd2;
};
static_assert(sizeof(VstMidiSysexEvent) == 48);
static_assert(offsetof(VstMidiSysexEvent, dumpBytes) == 16);
static_assert(offsetof(VstMidiSysexEvent, sysexDump) == 32);

// The head of an event block: numEvents pointers follow from `events` on (the declared two are
// the least; a block is allocated for as many as it carries).
struct VstEvents
{
    int32_t numEvents;
    intptr_t reserved;
    VstEvent* events[2];
};
static_assert(sizeof(VstEvents) == 32);
static_assert(offsetof(VstEvents, events) == 16);

// The pointer array of a block as the array it really is (numEvents long, not the declared two).
inline VstEvent** eventSlots(VstEvents* block)
{
    return reinterpret_cast<VstEvent**>(reinterpret_cast<uint8_t*>(block) + offsetof(VstEvents, events));
}
inline VstEvent* const* eventSlots(const VstEvents* block)
{
    return reinterpret_cast<VstEvent* const*>(reinterpret_cast<const uint8_t*>(block) + offsetof(VstEvents, events));
}

// ---- Time information -----------------------------------------------------------------------

enum TimeInfoFlags : int32_t
{
    kVstTransportChanged = 1,
    kVstTransportPlaying = 1 << 1,
    kVstTransportCycleActive = 1 << 2,
    kVstTransportRecording = 1 << 3,
    kVstAutomationWriting = 1 << 6,
    kVstAutomationReading = 1 << 7,
    kVstNanosValid = 1 << 8,
    kVstPpqPosValid = 1 << 9,
    kVstTempoValid = 1 << 10,
    kVstBarsValid = 1 << 11,
    kVstCyclePosValid = 1 << 12,
    kVstTimeSigValid = 1 << 13,
};

struct VstTimeInfo
{
    double samplePos;
    double sampleRate;
    double nanoSeconds;
    double ppqPos;
    double tempo;
    double barStartPos;
    double cycleStartPos;
    double cycleEndPos;
    int32_t timeSigNumerator;
    int32_t timeSigDenominator;
    int32_t smpteOffset;
    int32_t smpteFrameRate;
    int32_t samplesToNextClock;
    int32_t flags;
};
static_assert(sizeof(VstTimeInfo) == 88);
static_assert(offsetof(VstTimeInfo, timeSigNumerator) == 64);
static_assert(offsetof(VstTimeInfo, flags) == 84);

// ---- Pins, parameters, key names, editor ----------------------------------------------------

inline constexpr int32_t kVstPinIsStereo = 1 << 1;

struct VstPinProperties
{
    char label[64];
    int32_t flags;
    uint8_t reserved[60];  // arrangement, short label and future bytes: never read here
};
static_assert(sizeof(VstPinProperties) == 128);
static_assert(offsetof(VstPinProperties, flags) == 64);

enum ParameterFlags : int32_t
{
    kVstParameterIsSwitch = 1 << 0,
    kVstParameterUsesIntegerMinMax = 1 << 1,
    kVstParameterSupportsDisplayCategory = 1 << 5,
};

struct VstParameterProperties
{
    float stepFloat;
    float smallStepFloat;
    float largeStepFloat;
    char label[64];
    int32_t flags;
    int32_t minInteger;
    int32_t maxInteger;
    int32_t stepInteger;
    int32_t largeStepInteger;
    char shortLabel[8];
    int16_t displayIndex;
    int16_t category;
    int16_t numParametersInCategory;
    int16_t reserved;
    char categoryLabel[24];
    uint8_t future[16];
};
static_assert(sizeof(VstParameterProperties) == 152);
static_assert(offsetof(VstParameterProperties, label) == 12);
static_assert(offsetof(VstParameterProperties, flags) == 76);
static_assert(offsetof(VstParameterProperties, minInteger) == 80);
static_assert(offsetof(VstParameterProperties, maxInteger) == 84);
static_assert(offsetof(VstParameterProperties, categoryLabel) == 112);

struct MidiKeyName
{
    int32_t thisProgramIndex;
    int32_t thisKeyNumber;
    char keyName[64];
    int32_t reserved;
    int32_t flags;
};
static_assert(sizeof(MidiKeyName) == 80);
static_assert(offsetof(MidiKeyName, keyName) == 8);

struct ERect
{
    int16_t top;
    int16_t left;
    int16_t bottom;
    int16_t right;
};
static_assert(sizeof(ERect) == 8);

// ---- Banks ----------------------------------------------------------------------------------

// Handed to effBeginLoadBank.
struct VstPatchChunkInfo
{
    int32_t version;
    int32_t pluginUniqueID;
    int32_t pluginVersion;
    int32_t numElements;
    uint8_t future[48];
};
static_assert(sizeof(VstPatchChunkInfo) == 64);

// Designed field sizes of the texts a plug-in writes into host buffers (the host's buffers are
// larger or equal; the text is read up to the field and a terminator is ours).
inline constexpr int32_t kEffectNameBufferSize = 128;
inline constexpr int32_t kVendorBufferSize = 128;
inline constexpr int32_t kParamTextBufferSize = 256;
inline constexpr int32_t kProgramNameBufferSize = 256;
inline constexpr int32_t kShellNameBufferSize = 256;

// The host-side vendor requests ('PreS' / 'AeCs' content scale; our preset loading requests).
inline constexpr int32_t kVendorContentScaleIndex = 0x50726553;
inline constexpr intptr_t kVendorContentScaleValue = 0x41654373;
inline constexpr int32_t kVendorPresetFileIndex = 0x5A565301;
inline constexpr int32_t kVendorPresetContainerIndex = 0x5A565302;

}  // namespace vst2
