#pragma once

// The project's VST 2 test plug-in: the ids of its variants, its lab requests and the probe
// record in which it journals what the host told it. Shared by the plug-in and the tests.
//
// Modules built from one source: ZelvorTestVst2.so (its entry answers the gain unless the host
// asks for another id through audioMasterCurrentId), ZelvorTestVst2Shell.so (a shell that lists
// the gain, the chunk gain, the synth and the negative id, and creates any variant by id),
// ZelvorTestVst2XEditor.so (as the first, answering the X editor), ZelvorTestVst2ShellRepeats.so
// (a shell that lists the gain twice), and two shells for the test runner's failures:
// ZelvorTestVst2HangingShell.so lists the hanging variant, then the gain;
// ZelvorTestVst2RefusedShell.so lists the refused id, then the gain.

#include <cstdint>

#include "vst2/abi/Vst2Abi.h"

namespace zelvor::testvst2 {

constexpr int32_t fourCc(char a, char b, char c, char d)
{
    return static_cast<int32_t>((static_cast<uint32_t>(a) << 24) | (static_cast<uint32_t>(b) << 16) |
                                (static_cast<uint32_t>(c) << 8) | static_cast<uint32_t>(d));
}

// Variants by unique id.
constexpr int32_t kGainId = fourCc('Z', 'G', 'a', 'i');        // parameters, 3 programs, MIDI, editor
constexpr int32_t kChunkGainId = fourCc('Z', 'C', 'h', 'k');   // the gain with program chunks
constexpr int32_t kSynthId = fourCc('Z', 'S', 'y', 'n');       // synth flag, no inputs
constexpr int32_t kThrowingId = fourCc('Z', 'T', 'h', 'r');    // throws out of process
constexpr int32_t kCrashingId = fourCc('Z', 'C', 'r', 'a');    // crashes in process
constexpr int32_t kHangingId = fourCc('Z', 'H', 'n', 'g');     // never returns from process
constexpr int32_t kRefusedId = fourCc('Z', 'R', 'e', 'f');     // the entry answers no effect
constexpr int32_t kHugeCountsId = fourCc('Z', 'H', 'u', 'g');  // absurd and negative counts
constexpr int32_t kNegativeId = -123456;                       // a negative unique id
// The gain whose editor opens its own X connection already in effEditGetRect (as toolkit-based
// editors do) and aborts the process when there is no display.
constexpr int32_t kXEditorId = fourCc('Z', 'X', 'E', 'd');
constexpr int32_t kShellId = fourCc('Z', 'S', 'h', 'l');

constexpr int32_t kGainParameterCount = 3;  // "Gain" (0..1 -> 0..2x), "Mix", "Locked" (not automatable)
constexpr int32_t kGainProgramCount = 3;
constexpr const char* kVendor = "Zelvor Test";
constexpr int32_t kVendorVersion = 1234;

// effVendorSpecific requests of the lab (index; value and opt as stated).
constexpr int32_t kProbeIndex = fourCc('Z', 'P', 'r', 'b');   // answers the Probe's address
constexpr int32_t kActionIndex = fourCc('Z', 'A', 'c', 't');  // value = Action, opt = argument

enum Action : int32_t
{
    // initialDelay := opt, then audioMasterIOChanged.
    kSetLatency = 1,
    // audioMasterSizeWindow (width opt, height opt + 1) from the calling thread.
    kRequestSize = 2,
    // audioMasterAutomate (parameter 0, value opt) from a thread of its own (joined).
    kAutomateFromOtherThread = 3,
    // audioMasterProcessEvents with one note from a thread of its own (joined).
    kEventsFromOtherThread = 4,
    // audioMasterNeedIdle.
    kNeedIdle = 5,
    // effGetTailSize answers opt from now on.
    kSetTail = 6,
    // getParameter answers opt for parameter 0 from now on (out-of-range values on demand).
    kForceParameterValue = 7,
    // process sends opt MIDI events (with the delta frames of the argument list) on each block.
    kEchoMidi = 8,
    // effGetChunk answers a size without data (opt 1) or data of size 0 (opt 2).
    kBrokenChunk = 9,
    // audioMasterAutomate of parameter 0 with value opt from the calling thread.
    kAutomateHere = 10,
    // audioMasterBeginEdit / audioMasterEndEdit of parameter opt.
    kBeginEdit = 11,
    kEndEdit = 12,
    // numInputs and numOutputs := opt without telling the host (the gain then processes up to 64
    // channels of each).
    kSetChannelCounts = 13,
};

// What the plug-in saw, journalled for the tests. Only the plug-in writes it; the tests read it
// between calls.
struct Probe
{
    int32_t opcodeCalls[128];
    int32_t currentIdAtEntry;       // audioMasterCurrentId asked inside the entry function
    intptr_t timeAtEntry;           // audioMasterGetTime inside the entry function (0 expected)
    int32_t processCalls;
    int32_t lastFrames;
    int32_t lastBlockSize;          // effSetBlockSize
    float lastSampleRate;           // effSetSampleRate
    int32_t processLevelInProcess;  // audioMasterGetCurrentProcessLevel from inside process
    vst2::VstTimeInfo lastTime;     // a copy of audioMasterGetTime's record in process
    int32_t timeValid;
    int32_t midiCount;              // events of the last effProcessEvents
    uint8_t midi[64][4];
    int32_t midiDelta[64];
    int32_t sysexCount;
    int32_t sysexBytes;
    uint8_t sysex[16];
    int32_t totalEventsLastCall;
    int32_t setChunkIndex;          // the last effSetChunk
    int32_t setChunkSize;
    char setChunk[512];
    int32_t beginSetProgram;
    int32_t endSetProgram;
    int32_t beginLoadBank;
    vst2::VstPatchChunkInfo lastBankInfo;
    int32_t setProgramCalls;
    int32_t lastVendorScale;        // 'PreS' content scale * 100
    intptr_t editorParent;          // effEditOpen's window id
    int32_t editIdleCalls;
    int32_t idleCalls;
    int32_t keyIndex;               // the last effEditKeyDown
    intptr_t keyValue;
    float keyOpt;
    intptr_t hostAnswers[8];        // answers of the host callback asked in effOpen (see source)
    char hostVendor[64];
    char hostProduct[64];
};

}  // namespace zelvor::testvst2
