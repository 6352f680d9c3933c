// The project's VST 2 test plug-in, built against our own declarations of the interface (see
// TestVst2Ids.h for its variants, lab requests and probe). Built twice: as ZelvorTestVst2.so
// (exports VSTPluginMain, and a "main" that refuses, so a host that prefers "main" fails) and,
// with ZELVOR_TEST_VST2_SHELL, as ZelvorTestVst2Shell.so (exports only "main", as older modules
// do, and is a shell listing several sub-plug-ins). ZELVOR_TEST_VST2_X_EDITOR makes the plain
// module answer the X editor variant; ZELVOR_TEST_VST2_SHELL_REPEATS makes the shell list one id
// twice; with ZELVOR_TEST_VST2_HANGING_SHELL or ZELVOR_TEST_VST2_REFUSED_SHELL the shell lists the
// runner's failures (TestVst2Ids.h).
//
// Threads: the host's threads as the VST 2 interface has them; the lab's "other thread" actions
// start a thread of their own and join it before they answer.

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#include "TestVst2Ids.h"

// Last: Xlib defines macros (None, Bool, Status) that other headers use as names.
#include <X11/Xlib.h>

using namespace vst2;
using namespace zelvor::testvst2;

namespace {

// Per-instance state behind each AEffect. The AEffect is embedded here and its object field points
// back to this struct, so the dispatcher and the process routines recover everything through
// self(). An instance lives from makeEffect until effClose deletes it.
struct TestEffect
{
    // The host only ever holds a pointer to this member, so no callback may run on an effect that
    // effClose has already deleted.
    AEffect effect{};
    AudioMasterCallback host = nullptr;
    int32_t id = 0;
    // Each index is one parameter's stored value. Index 0 is the gain: processReplacing doubles
    // it, so the default 0.5 plays at unity and 1.0 plays at twice the level.
    float params[kGainParameterCount] = {0.5f, 1.0f, 0.0f};
    int32_t program = 0;
    // The slots are 32 bytes each, but effSetProgramName writes at most 24 characters and the
    // getters copy into 24-byte buffers.
    char programNames[kGainProgramCount][32] = {"Unity", "Quiet", "Loud"};
    // Record of what the host did and answered. The host reads it through the pointer that
    // effVendorSpecific returns for kProbeIndex, and that pointer stays valid until effClose.
    Probe probe{};
    // Returned as is by effGetTailSize and set by the kSetTail action; the float argument is
    // truncated, so 2.9 becomes 2.
    intptr_t tail = 0;
    // Once set by kForceParameterValue, getParameter(0) returns forcedValue whatever setParameter
    // stored. Nothing here clears it again.
    bool forceValue = false;
    float forcedValue = 0.0f;
    // Number of notes that echo() sends back each block, capped at 8. Zero or a negative value
    // sends nothing.
    int32_t echoMidi = 0;
    // Selects effGetChunk's answer: 0 builds a real chunk, 1 and 2 give the lab's two deliberately
    // bad answers.
    int32_t brokenChunk = 0;
    // Holds the bytes that effGetChunk last handed out. The host's pointer stays valid until the
    // next effGetChunk rebuilds the string or the instance is deleted.
    std::string chunk;
    double phase = 0.0;
    // Set and cleared by recordEvents from incoming MIDI; the synth outputs reads it to decide
    // between 0.25 and silence.
    bool noteOn = false;
    // The editor: a child window of the host's window on a connection of our own.
    Display* display = nullptr;
    // Zero means no editor window exists, which both closeEditor and openEditor check.
    Window window = 0;
    // effEditGetRect hands out a pointer to this field, and openEditor sizes the window from it:
    // right is the width (200) and bottom is the height (300).
    ERect rect{0, 0, 200, 300};
    // The shell's listing position.
    int32_t shellNext = 0;
};

// Valid only for effects built by makeEffect, whose object field points at their TestEffect.
TestEffect* self(AEffect* effect)
{
    return static_cast<TestEffect*>(effect->object);
}

// Shared by effGetEffectName and effGetProductString, so both report the same text for an id. Ids
// not listed get "Unknown".
const char* effectName(int32_t id)
{
    switch (id) {
    case kGainId: return "Test Gain";
    case kChunkGainId: return "Test Chunk Gain";
    case kSynthId: return "Test Synth";
    case kThrowingId: return "Test Throwing";
    case kCrashingId: return "Test Crashing";
    case kHangingId: return "Test Hanging";
    case kHugeCountsId: return "";  // no name: the host falls back to the file name
    case kNegativeId: return "Negative";
    case kXEditorId: return "Test X Editor";
    case kShellId: return "Test Shell";
    default: return "Unknown";
    }
}

// One sub-plug-in in the shell's listing: the id returned to the host and the name copied into its
// buffer.
struct ShellEntry
{
    int32_t id;
    const char* name;
};
#if defined(ZELVOR_TEST_VST2_SHELL_REPEATS)
// The build flags pick one listing. effShellGetNextPlugin walks it in order, so repeated or
// failing ids reach the host in exactly this sequence.
constexpr ShellEntry kShellEntries[] = {
    {kGainId, "Test Gain"}, {kChunkGainId, "Test Chunk Gain"}, {kGainId, "Test Gain Again"}};
#elif defined(ZELVOR_TEST_VST2_HANGING_SHELL)
constexpr ShellEntry kShellEntries[] = {{kHangingId, "Test Hanging"}, {kGainId, "Test Gain"}};
#elif defined(ZELVOR_TEST_VST2_REFUSED_SHELL)
constexpr ShellEntry kShellEntries[] = {{kRefusedId, "Test Refused"}, {kGainId, "Test Gain"}};
#else
constexpr ShellEntry kShellEntries[] = {
    {kGainId, "Test Gain"}, {kChunkGainId, "Test Chunk Gain"}, {kSynthId, "Test Synth"}, {kNegativeId, "Negative"}};
#endif

// The X editor's connection, opened as a toolkit opens it: on the first editor call. Without a
// display the process ends here, as such plug-ins end their host.
void openToolkitConnection(TestEffect& t)
{
    // An existing connection is reused, so effEditGetRect and later effEditOpen calls on the X
    // editor all share one connection.
    if (t.display != nullptr)
        return;
    // A null name makes Xlib take the display from the DISPLAY environment variable.
    t.display = XOpenDisplay(nullptr);
    if (t.display == nullptr) {
        std::fprintf(stderr, "Test X Editor: cannot open display\n");
        std::abort();
    }
}

// Destroys the editor window and closes the connection. When no connection is open it returns at
// once, so calling it twice does nothing more.
void closeEditor(TestEffect& t)
{
    if (t.display == nullptr)
        return;
    if (t.window != 0)
        XDestroyWindow(t.display, t.window);
    XCloseDisplay(t.display);
    // Both fields are reset so that later openEditor and closeEditor calls see no editor.
    t.display = nullptr;
    t.window = 0;
}

// Creates the editor as a child of the host's window. It returns 1 once a window is mapped, and 0
// for a null parent or when no display can be opened.
intptr_t openEditor(TestEffect& t, void* parent)
{
    // Recorded before the null check, so the probe also shows when the host passed no parent.
    t.probe.editorParent = reinterpret_cast<intptr_t>(parent);
    if (parent == nullptr)
        return 0;
    // Only the X editor variant keeps one connection for the instance's life.
    // openToolkitConnection aborts the process if no display can be opened.
    if (t.id == kXEditorId) {
        // The toolkit's connection stays; only an earlier editor window goes.
        openToolkitConnection(t);
        if (t.window != 0)
            XDestroyWindow(t.display, t.window);
        t.window = 0;
    } else {
        // The other variants drop any earlier editor and its connection, then open a fresh
        // connection for each effEditOpen.
        closeEditor(t);
        t.display = XOpenDisplay(nullptr);
    }
    // Reached when XOpenDisplay failed for a non-X variant: no window is made and the host gets 0.
    if (t.display == nullptr)
        return 0;
    const int screen = DefaultScreen(t.display);
    XColor colour{};
    colour.red = 0x2000;
    colour.green = 0xA000;
    colour.blue = 0x6000;
    colour.flags = DoRed | DoGreen | DoBlue;
    unsigned long pixel = WhitePixel(t.display, screen);
    // XAllocColor can fail, for example with a read-only colormap; the background then stays the
    // screen's white pixel.
    if (XAllocColor(t.display, DefaultColormap(t.display, screen), &colour))
        pixel = colour.pixel;
    XSetWindowAttributes attributes{};
    attributes.background_pixel = pixel;
    // The host's pointer is taken as an X window id. The child is placed at 0,0 with the size from
    // rect, 200 by 300.
    t.window = XCreateWindow(t.display, static_cast<Window>(reinterpret_cast<uintptr_t>(parent)), 0, 0,
                             static_cast<unsigned>(t.rect.right), static_cast<unsigned>(t.rect.bottom), 0,
                             CopyFromParent, InputOutput, CopyFromParent, CWBackPixel, &attributes);
    XMapWindow(t.display, t.window);
    // The sync makes the window exist and be mapped on the server before the host gets the answer.
    XSync(t.display, False);
    return 1;
}

// snprintf truncates to field minus one bytes and always terminates. A null destination is
// ignored, so each opcode can pass the host's pointer unchecked.
void copyText(void* ptr, const char* text, size_t field)
{
    if (ptr == nullptr)
        return;
    std::snprintf(static_cast<char*>(ptr), field, "%s", text);
}

// The chunk: 4 tag bytes, the program number (banks only) and the three values.
std::string makeChunk(const TestEffect& t, bool bank)
{
    // The parameters are raw float bytes in host byte order. With the three values a program chunk
    // is 4 + 12 = 16 bytes and a bank chunk 4 + 4 + 12 = 20 bytes.
    std::string data = bank ? "BANK" : "PROG";
    if (bank)
        data.append(reinterpret_cast<const char*>(&t.program), sizeof(t.program));
    data.append(reinterpret_cast<const char*>(t.params), sizeof(t.params));
    return data;
}

// Loads a chunk only when both the size and the tag match exactly; any other input is ignored and
// leaves the state unchanged.
void takeChunk(TestEffect& t, const char* data, intptr_t size, bool bank)
{
    // The same layout that makeChunk writes: 20 bytes for a bank and 16 for a program with three
    // floats. A 17-byte program chunk is therefore refused.
    const size_t expected = 4 + (bank ? sizeof(int32_t) : 0) + sizeof(t.params);
    if (data == nullptr || size != static_cast<intptr_t>(expected) || std::memcmp(data, bank ? "BANK" : "PROG", 4) != 0)
        return;
    const char* values = data + 4;
    if (bank) {
        std::memcpy(&t.program, values, sizeof(t.program));
        values += sizeof(t.program);
    }
    std::memcpy(t.params, values, sizeof(t.params));
}

// Carries out a lab request passed in through effVendorSpecific with kActionIndex. The float
// argument is truncated wherever an integer is needed. Unknown actions do nothing.
void runAction(TestEffect& t, intptr_t action, float argument)
{
    AEffect* effect = &t.effect;
    switch (action) {
    case kSetLatency:
        // The host is told through audioMasterIOChanged so that it reads the new initialDelay.
        effect->initialDelay = static_cast<int32_t>(argument);
        t.host(effect, audioMasterIOChanged, 0, 0, nullptr, 0.0f);
        break;
    case kRequestSize:
        // The height is one more than the width, so a host that swaps them shows up. For example,
        // 300 asks for 300 by 301.
        t.host(effect, audioMasterSizeWindow, static_cast<int32_t>(argument), static_cast<intptr_t>(argument) + 1,
               nullptr, 0.0f);
        break;
    case kAutomateFromOtherThread:
        // The lambda captures by reference, and the join before returning keeps t, effect and
        // argument alive. The host sees the call arrive from a thread that is not its own.
        std::thread([&] { t.host(effect, audioMasterAutomate, 0, 0, nullptr, argument); }).join();
        break;
    case kEventsFromOtherThread:
        std::thread([&] {
            // A note-on for middle C at velocity 100 with zero delta frames.
            VstMidiEvent note{kVstMidiType, sizeof(VstMidiEvent), 0, 0, 0, 0, {0x90, 60, 100, 0}, 0, 0, 0, 0};
            // One event is announced; the second slot is left null.
            VstEvents events{1, 0, {reinterpret_cast<VstEvent*>(&note), nullptr}};
            t.host(effect, audioMasterProcessEvents, 0, 0, &events, 0.0f);
        }).join();
        break;
    case kNeedIdle:
        t.host(effect, audioMasterNeedIdle, 0, 0, nullptr, 0.0f);
        break;
    case kSetTail:
        t.tail = static_cast<intptr_t>(argument);
        break;
    case kForceParameterValue:
        t.forceValue = true;
        t.forcedValue = argument;
        break;
    case kEchoMidi:
        t.echoMidi = static_cast<int32_t>(argument);
        break;
    case kBrokenChunk:
        t.brokenChunk = static_cast<int32_t>(argument);
        break;
    case kAutomateHere:
        t.host(effect, audioMasterAutomate, 0, 0, nullptr, argument);
        break;
    case kBeginEdit:
        t.host(effect, audioMasterBeginEdit, static_cast<int32_t>(argument), 0, nullptr, 0.0f);
        break;
    case kEndEdit:
        t.host(effect, audioMasterEndEdit, static_cast<int32_t>(argument), 0, nullptr, 0.0f);
        break;
    case kSetChannelCounts:
        // Inputs and outputs change in place to the same count, and no audioMasterIOChanged is
        // sent here.
        effect->numInputs = static_cast<int32_t>(argument);
        effect->numOutputs = static_cast<int32_t>(argument);
        break;
    default:
        break;
    }
}

// Runs once at effOpen. It stores the host's answers in fixed probe slots 0 to 7, and the vendor
// and product strings in the probe's own buffers.
void askHost(TestEffect& t)
{
    AEffect* effect = &t.effect;
    AudioMasterCallback host = t.host;
    t.probe.hostAnswers[0] = host(effect, audioMasterVersion, 0, 0, nullptr, 0.0f);
    t.probe.hostAnswers[1] = host(effect, audioMasterGetSampleRate, 0, 0, nullptr, 0.0f);
    t.probe.hostAnswers[2] = host(effect, audioMasterGetBlockSize, 0, 0, nullptr, 0.0f);
    t.probe.hostAnswers[3] = host(effect, audioMasterGetCurrentProcessLevel, 0, 0, nullptr, 0.0f);
    t.probe.hostAnswers[4] = host(effect, audioMasterGetVendorVersion, 0, 0, nullptr, 0.0f);
    // The same capability is asked for in two letter cases, so the probe shows how the host
    // answers each spelling.
    t.probe.hostAnswers[5] = host(effect, audioMasterCanDo, 0, 0, const_cast<char*>("sendVstMidiEvent"), 0.0f);
    t.probe.hostAnswers[6] = host(effect, audioMasterCanDo, 0, 0, const_cast<char*>("SendVstMidiEvent"), 0.0f);
    t.probe.hostAnswers[7] = host(effect, audioMasterGetLanguage, 0, 0, nullptr, 0.0f);
    // The host writes straight into the probe's buffers, whose size the host is expected to
    // respect.
    host(effect, audioMasterGetVendorString, 0, 0, t.probe.hostVendor, 0.0f);
    host(effect, audioMasterGetProductString, 0, 0, t.probe.hostProduct, 0.0f);
}

// Overwrites the counts on every call, so the probe only shows the last event list. MIDI events
// beyond 64 are counted in the total but not stored.
void recordEvents(TestEffect& t, const VstEvents* events)
{
    t.probe.midiCount = 0;
    t.probe.sysexCount = 0;
    t.probe.totalEventsLastCall = events->numEvents;
    for (int32_t i = 0; i < events->numEvents; ++i) {
        const VstEvent* event = eventSlots(events)[i];
        if (event->type == kVstMidiType && t.probe.midiCount < 64) {
            const auto* midi = reinterpret_cast<const VstMidiEvent*>(event);
            std::memcpy(t.probe.midi[t.probe.midiCount], midi->midiData, 4);
            t.probe.midiDelta[t.probe.midiCount] = midi->deltaFrames;
            ++t.probe.midiCount;
            // Note-on with velocity 0 changes nothing here; only a note-on above 0 starts the note
            // and only a note-off status ends it.
            if ((midi->midiData[0] & 0xF0) == 0x90 && midi->midiData[2] > 0)
                t.noteOn = true;
            if ((midi->midiData[0] & 0xF0) == 0x80)
                t.noteOn = false;
        } else if (event->type == kVstSysExType) {
            const auto* sysex = reinterpret_cast<const VstMidiSysexEvent*>(event);
            // Every SysEx event is counted, but only the last one's length and first 16 bytes are
            // kept. A 20-byte dump stores 20 and copies 16.
            ++t.probe.sysexCount;
            t.probe.sysexBytes = sysex->dumpBytes;
            std::memcpy(t.probe.sysex, sysex->sysexDump, sysex->dumpBytes < 16 ? sysex->dumpBytes : 16);
        }
    }
}

// Answers richer properties for parameters 0 and 1 only; any other index returns 0, leaving the
// host with the plain name and label opcodes.
intptr_t parameterProperties(int32_t index, void* ptr)
{
    auto* properties = static_cast<VstParameterProperties*>(ptr);
    if (index == 0) {
        copyText(properties->label, "Gain", sizeof(properties->label));
        properties->flags = kVstParameterSupportsDisplayCategory;
        copyText(properties->categoryLabel, "Level", sizeof(properties->categoryLabel));
        return 1;
    }
    if (index == 1) {
        properties->flags = kVstParameterIsSwitch | kVstParameterUsesIntegerMinMax;
        properties->minInteger = 0;
        properties->maxInteger = 1;
        return 1;  // no label: the host asks effGetParamName
    }
    return 0;
}

// Single entry for every opcode. Opcodes 0 to 127 are counted in the probe before they are
// handled, so the host's call pattern can be checked afterwards.
intptr_t dispatcher(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    TestEffect& t = *self(effect);
    if (opcode >= 0 && opcode < 128)
        ++t.probe.opcodeCalls[opcode];
    const bool isShell = t.id == kShellId;
    switch (opcode) {
    // The host is queried only here, once the effect is open, not in the entry function.
    case effOpen:
        askHost(t);
        return 0;
    case effClose:
        closeEditor(t);
        // Deletes the struct that owns effect. Nothing after this line may touch t or effect, so
        // it returns at once.
        delete &t;
        return 1;
    case effSetProgram:
        ++t.probe.setProgramCalls;
        // An out-of-range program is ignored but still counted, so the probe shows refused calls
        // too.
        if (value >= 0 && value < kGainProgramCount)
            t.program = static_cast<int32_t>(value);
        return 0;
    case effGetProgram:
        return t.program;
    case effSetProgramName:
        if (ptr != nullptr)
            std::snprintf(t.programNames[t.program], 25, "%s", static_cast<const char*>(ptr));
        return 0;
    case effGetProgramName:
        copyText(ptr, t.programNames[t.program], 24);
        return 0;
    case effGetProgramNameIndexed:
        if (index < 0 || index >= kGainProgramCount)
            return 0;
        // Unlike effGetProgramName this variant reports through its return value: 1 for a known
        // index, 0 otherwise.
        copyText(ptr, t.programNames[index], 24);
        return 1;
    case effGetParamLabel:
        copyText(ptr, index == 0 ? "dB" : (index == 1 ? "%" : ""), 8);
        return 0;
    case effGetParamDisplay: {
        if (index < 0 || index >= kGainParameterCount)
            return 0;
        char text[32];
        std::snprintf(text, sizeof(text), "%.2f", static_cast<double>(t.params[index]));
        // The display buffer is 8 bytes, so at most seven characters arrive; "0.50" fits whole.
        copyText(ptr, text, 8);
        return 0;
    }
    case effGetParamName:
        copyText(ptr, index == 0 ? "Gain" : (index == 1 ? "Mix" : (index == 2 ? "Locked" : "")), 8);
        return 0;
    case effSetSampleRate:
        t.probe.lastSampleRate = opt;
        return 0;
    case effSetBlockSize:
        t.probe.lastBlockSize = static_cast<int32_t>(value);
        return 0;
    case effMainsChanged:
    case effStartProcess:
    case effStopProcess:
        return 0;
    case effEditGetRect:
        // The X editor opens its connection at the size query already, as a toolkit does, and
        // aborts here without a display.
        if (t.id == kXEditorId)
            openToolkitConnection(t);
        if (ptr != nullptr)
            *static_cast<ERect**>(ptr) = &t.rect;
        return 1;
    case effEditOpen:
        return openEditor(t, ptr);
    case effEditClose:
        closeEditor(t);
        return 0;
    case effEditIdle:
        ++t.probe.editIdleCalls;
        return 0;
    // Index 0 asks for the bank chunk and any other index for a program chunk. The return value is
    // the size in bytes.
    case effGetChunk: {
        if (ptr == nullptr)
            return 0;
        if (t.brokenChunk == 1) {
            *static_cast<void**>(ptr) = nullptr;
            return 100;
        }
        if (t.brokenChunk == 2) {
            *static_cast<void**>(ptr) = &t.chunk;
            return 0;
        }
        // The chunk is rebuilt on each call, so a pointer from an earlier call no longer describes
        // the current bytes.
        t.chunk = makeChunk(t, index == 0);
        *static_cast<void**>(ptr) = t.chunk.data();
        return static_cast<intptr_t>(t.chunk.size());
    }
    case effSetChunk: {
        // Records what the host sent before validating it, so refused chunks show in the probe as
        // well.
        t.probe.setChunkIndex = index;
        t.probe.setChunkSize = static_cast<int32_t>(value);
        // Clamps to the buffer minus one byte, keeping a terminator; 0 or a negative size copies
        // nothing. For example 16 copies 16, and 500 copies sizeof minus 1.
        const size_t copied = value > 0 ? static_cast<size_t>(value) < sizeof(t.probe.setChunk) - 1
                                              ? static_cast<size_t>(value)
                                              : sizeof(t.probe.setChunk) - 1
                                        : 0;
        // Zero-filled first, so a short chunk leaves no bytes from an earlier one.
        std::memset(t.probe.setChunk, 0, sizeof(t.probe.setChunk));
        if (ptr != nullptr)
            std::memcpy(t.probe.setChunk, ptr, copied);
        // The same index rule as effGetChunk: index 0 means a bank.
        takeChunk(t, static_cast<const char*>(ptr), value, index == 0);
        return 1;
    }
    case effProcessEvents:
        if (ptr != nullptr)
            recordEvents(t, static_cast<const VstEvents*>(ptr));
        return 1;
    case effCanBeAutomated:
        // Gain and Mix can be automated; Locked, index 2, and anything else cannot.
        return index >= 0 && index < 2 ? 1 : 0;
    case effGetInputProperties:
    case effGetOutputProperties: {
        // Only the plain gain variant names its pins, and only pin 0.
        if (index != 0 || t.id != kGainId)
            return 0;
        auto* pin = static_cast<VstPinProperties*>(ptr);
        copyText(pin->label, opcode == effGetInputProperties ? "Main In" : "Main Out", sizeof(pin->label));
        pin->flags = kVstPinIsStereo;
        return 1;
    }
    case effGetPlugCategory:
        // A shell outranks the synth and effect categories; every other id reports itself as an
        // effect.
        return isShell ? kPlugCategShell : (t.id == kSynthId ? kPlugCategSynth : kPlugCategEffect);
    case effGetEffectName:
        copyText(ptr, effectName(t.id), 32);
        return 1;
    case effGetVendorString:
        copyText(ptr, kVendor, 64);
        return 1;
    case effGetProductString:
        copyText(ptr, effectName(t.id), 64);
        return 1;
    case effGetVendorVersion:
        return kVendorVersion;
    case effVendorSpecific:
        if (index == kProbeIndex)
            return reinterpret_cast<intptr_t>(&t.probe);
        if (index == kActionIndex) {
            runAction(t, value, opt);
            return 1;
        }
        if (index == kVendorContentScaleIndex && value == kVendorContentScaleValue) {
            // Stored as a percentage, rounded: 1.5 becomes 150 and 1.25 becomes 125.
            t.probe.lastVendorScale = static_cast<int32_t>(std::lround(opt * 100.0f));
            return 1;
        }
        return 0;
    case effCanDo: {
        if (ptr == nullptr)
            return 0;
        // The synth claims only to receive MIDI and refuses everything else with -1; the other
        // variants accept four capabilities.
        const std::string what(static_cast<const char*>(ptr));
        if (t.id == kSynthId)
            return what == "receiveVstMidiEvent" ? 1 : -1;
        if (what == "receiveVstMidiEvent" || what == "sendVstMidiEvent" || what == "receiveVstSysexEvent" ||
            what == "supportsViewDpiScaling")
            return 1;
        if (what == "MPE")
            return 2;  // any answer above 0 counts
        return -1;
    }
    case effGetTailSize:
        return t.tail;
    case effIdle:
        ++t.probe.idleCalls;
        return 0;
    case effGetParameterProperties:
        return ptr != nullptr ? parameterProperties(index, ptr) : 0;
    case effGetVstVersion:
        return 2400;
    case effEditKeyDown:
        // The key down is recorded with all three arguments and always accepted.
        t.probe.keyIndex = index;
        t.probe.keyValue = value;
        t.probe.keyOpt = opt;
        return 1;
    case effEditKeyUp:
        return 0;
    case effGetMidiKeyName: {
        auto* name = static_cast<MidiKeyName*>(ptr);
        if (name == nullptr)
            return 0;
        // Only keys 60 and 61 have names; any other key number returns 0.
        if (name->thisKeyNumber == 60) {
            copyText(name->keyName, "Middle C", sizeof(name->keyName));
            return 1;
        }
        if (name->thisKeyNumber == 61) {
            copyText(name->keyName, "---", sizeof(name->keyName));
            return 1;
        }
        return 0;
    }
    case effBeginSetProgram:
        ++t.probe.beginSetProgram;
        return 1;
    case effEndSetProgram:
        ++t.probe.endSetProgram;
        return 1;
    case effShellGetNextPlugin: {
        // A non-shell instance ends the host's listing at once.
        if (!isShell)
            return 0;
        constexpr int32_t count = sizeof(kShellEntries) / sizeof(kShellEntries[0]);
        // shellNext is never reset, so an instance lists its entries once; later calls return 0.
        if (t.shellNext >= count)
            return 0;
        // The post-increment moves to the next entry. The name goes into a 64-byte buffer and the
        // entry's id is the answer.
        const ShellEntry& entry = kShellEntries[t.shellNext++];
        copyText(ptr, entry.name, 64);
        return entry.id;
    }
    case effBeginLoadBank:
        ++t.probe.beginLoadBank;
        // With a null pointer the previous bank info stays in the probe, and the refusal check
        // uses that older info.
        if (ptr != nullptr)
            std::memcpy(&t.probe.lastBankInfo, ptr, sizeof(VstPatchChunkInfo));
        // A bank that names 99 programs is refused (a refusal on demand).
        return t.probe.lastBankInfo.numElements == 99 ? -1 : 0;
    default:
        return 0;
    }
}

// An index outside the parameter range is ignored. The value is stored unclamped.
void setParameter(AEffect* effect, int32_t index, float value)
{
    TestEffect& t = *self(effect);
    if (index >= 0 && index < kGainParameterCount)
        t.params[index] = value;
}

float getParameter(AEffect* effect, int32_t index)
{
    TestEffect& t = *self(effect);
    // A forced value overrides only parameter 0.
    if (index == 0 && t.forceValue)
        return t.forcedValue;
    return index >= 0 && index < kGainParameterCount ? t.params[index] : 0.0f;
}

// Called at the start of each process call, before any failure variant acts, so the probe shows
// that the call arrived.
void observeHost(TestEffect& t, int32_t frames)
{
    ++t.probe.processCalls;
    t.probe.lastFrames = frames;
    // Records the process level as the host reports it during the audio call.
    t.probe.processLevelInProcess =
        static_cast<int32_t>(t.host(&t.effect, audioMasterGetCurrentProcessLevel, 0, 0, nullptr, 0.0f));
    // A non-zero answer is the address of the host's time info, copied whole into the probe. On
    // zero, timeValid drops and lastTime keeps its earlier contents.
    const intptr_t time = t.host(&t.effect, audioMasterGetTime, 0, 0x3F00, nullptr, 0.0f);
    t.probe.timeValid = time != 0;
    if (time != 0)
        std::memcpy(&t.probe.lastTime, reinterpret_cast<const void*>(time), sizeof(VstTimeInfo));
}

// Sends notes back to the host as output events. The events live on the stack and are valid only
// during the host call.
void echo(TestEffect& t, int32_t frames)
{
    if (t.echoMidi <= 0)
        return;
    // Deltas -5, frames, then 0, 1, 2 ...; one SysEx event in between (the host drops it).
    VstMidiEvent notes[8]{};
    VstMidiSysexEvent dump{};
    static const uint8_t bytes[4] = {0xF0, 0x7D, 0x01, 0xF7};
    dump.type = kVstSysExType;
    dump.byteSize = sizeof(dump);
    dump.dumpBytes = 4;
    dump.sysexDump = bytes;
    // Pairs the VstEvents header with extra pointer slots, giving room beyond the header's own
    // slots. At most 8 notes plus one SysEx event are written.
    struct
    {
        VstEvents head;
        VstEvent* more[16];
    } block{};
    const int32_t count = t.echoMidi < 8 ? t.echoMidi : 8;
    int32_t slot = 0;
    for (int32_t i = 0; i < count; ++i) {
        VstMidiEvent& note = notes[i];
        note.type = kVstMidiType;
        note.byteSize = sizeof(note);
        // For echoMidi 4 and 128 frames the deltas are -5, 128, 0 and 1, so the first two lie
        // outside the block.
        note.deltaFrames = i == 0 ? -5 : (i == 1 ? frames : i - 2);
        note.midiData[0] = 0x90;
        // Pitches rise from 60, so the echoed notes can be told apart.
        note.midiData[1] = static_cast<uint8_t>(60 + i);
        note.midiData[2] = 100;
        eventSlots(&block.head)[slot++] = reinterpret_cast<VstEvent*>(&note);
        if (i == 0)
            eventSlots(&block.head)[slot++] = reinterpret_cast<VstEvent*>(&dump);
    }
    // The count includes the SysEx event: echoMidi 3 sends four events.
    block.head.numEvents = slot;
    t.host(&t.effect, audioMasterProcessEvents, 0, 0, &block, 0.0f);
}

// The failure variants throw, crash or hang only after observeHost has recorded the call.
void processReplacing(AEffect* effect, float** inputs, float** outputs, int32_t frames)
{
    TestEffect& t = *self(effect);
    observeHost(t, frames);
    if (t.id == kThrowingId)
        throw std::runtime_error("test plug-in throws out of process");
    if (t.id == kCrashingId) {
        volatile int* nowhere = nullptr;
        *nowhere = 1;
    }
    if (t.id == kHangingId) {
        for (;;)
            std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    // At most 64 output channels are written, whatever numOutputs claims.
    const int32_t channels = effect->numOutputs < 64 ? effect->numOutputs : 64;
    if (t.id == kSynthId) {
        for (int32_t c = 0; c < channels; ++c)
            for (int32_t i = 0; i < frames; ++i)
                outputs[c][i] = t.noteOn ? 0.25f : 0.0f;
    } else {
        // A stored 0.5 gives a factor of 1.0, and 0.75 gives 1.5.
        const float gain = t.params[0] * 2.0f;
        for (int32_t c = 0; c < channels; ++c) {
            // Output channels beyond the inputs are filled with silence.
            const float* in = c < effect->numInputs ? inputs[c] : nullptr;
            for (int32_t i = 0; i < frames; ++i)
                outputs[c][i] = in != nullptr ? in[i] * gain : 0.0f;
        }
    }
    // Events go out after the audio is written.
    echo(t, frames);
}

// The accumulating routine (the synth has no processReplacing): adds into the outputs.
void processAccumulating(AEffect* effect, float** inputs, float** outputs, int32_t frames)
{
    // Adds into the outputs instead of replacing them, and never reads the inputs. At most two
    // channels are touched.
    TestEffect& t = *self(effect);
    (void)inputs;
    observeHost(t, frames);
    const int32_t channels = effect->numOutputs < 2 ? effect->numOutputs : 2;
    for (int32_t c = 0; c < channels; ++c)
        for (int32_t i = 0; i < frames; ++i)
            outputs[c][i] += t.noteOn ? 0.25f : 0.0f;
}

// Allocates the instance that effClose later deletes. Common defaults are set first, then each id
// adjusts them.
AEffect* makeEffect(AudioMasterCallback host, int32_t id)
{
    auto* t = new TestEffect();
    t->host = host;
    t->id = id;
    AEffect& e = t->effect;
    e.magic = kEffectMagic;
    e.dispatcher = &dispatcher;
    // Every variant has the accumulating routine; most also get processReplacing below.
    e.process = &processAccumulating;
    e.setParameter = &setParameter;
    e.getParameter = &getParameter;
    e.numPrograms = kGainProgramCount;
    e.numParams = kGainParameterCount;
    e.numInputs = 2;
    e.numOutputs = 2;
    e.flags = effFlagsHasEditor | effFlagsCanReplacing;
    e.object = t;
    e.uniqueID = id;
    e.version = 0x10203;
    e.processReplacing = &processReplacing;
    switch (id) {
    case kChunkGainId:
        e.flags |= effFlagsProgramChunks;
        break;
    case kSynthId:
        // The flags are replaced, not added to, so the synth drops the editor and the replacing
        // flag.
        e.flags = effFlagsIsSynth;  // no editor, no processReplacing
        e.numInputs = 0;
        e.processReplacing = nullptr;
        break;
    case kHugeCountsId:
        // Out-of-range counts: negative inputs and parameters, and 2 to the 30th outputs and
        // programs.
        e.numInputs = -7;
        e.numOutputs = 1 << 30;
        e.numParams = -3;
        e.numPrograms = 1 << 30;
        break;
    case kShellId:
        // The shell carries no audio pins.
        e.numInputs = 0;
        e.numOutputs = 0;
        break;
    default:
        break;
    }
    return &e;
}

// Builds the effect the host asks for. The host's current id chooses the variant, and a zero
// answer falls back to the module's own default.
AEffect* entry(AudioMasterCallback host, bool isShellModule)
{
    if (host == nullptr)
        return nullptr;
    // The effect does not exist yet, so the host is called with a null effect.
    const int32_t asked = static_cast<int32_t>(host(nullptr, audioMasterCurrentId, 0, 0, nullptr, 0.0f));
    // The time query is also made before an effect exists; its answer is recorded in the probe.
    const intptr_t time = host(nullptr, audioMasterGetTime, 0, 0, nullptr, 0.0f);
#if defined(ZELVOR_TEST_VST2_X_EDITOR)
    constexpr int32_t kModuleId = kXEditorId;
#else
    constexpr int32_t kModuleId = kGainId;
#endif
    // When a shell module is asked for kGainId it builds the gain; asked for 0 it builds the shell
    // itself.
    const int32_t id = asked != 0 ? asked : (isShellModule ? kShellId : kModuleId);
    // The refused id yields no effect, so the host sees this entry fail.
    if (id == kRefusedId)
        return nullptr;
    AEffect* effect = makeEffect(host, id);
    // Stored even when the host answered 0, so the probe shows what was asked.
    self(effect)->probe.currentIdAtEntry = asked;
    self(effect)->probe.timeAtEntry = time;
    return effect;
}

}  // namespace

#if defined(ZELVOR_TEST_VST2_SHELL)
// Only "main", as older modules and Debian's plug-ins export it.
extern "C" __attribute__((visibility("default"))) AEffect* zelvorTestVst2Main(AudioMasterCallback host) __asm__("main");
// Defined under a C++-legal name and bound to the symbol "main" by the asm label above.
extern "C" AEffect* zelvorTestVst2Main(AudioMasterCallback host)
{
    return entry(host, true);
}
#else
// The plain module's entry: the module's default id is used unless the host names an id.
extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(AudioMasterCallback host)
{
    return entry(host, false);
}
// A "main" that refuses: a host that preferred it over VSTPluginMain would find no effect.
extern "C" __attribute__((visibility("default"))) AEffect* zelvorTestVst2Main(AudioMasterCallback host) __asm__("main");
extern "C" AEffect* zelvorTestVst2Main(AudioMasterCallback)
{
    return nullptr;
}
#endif
