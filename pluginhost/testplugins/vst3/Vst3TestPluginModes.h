#pragma once

// The project's VST 3 test plug-in (ZelvorVst3TestPlugin.vst3): its classes, parameters, actions
// and the observation record a test reads back. Shared by the plug-in and the tests; plain data
// only, so both sides agree without linking each other.
//
// Every class is a stereo gain with one event input and one event output bus. The variants
// differ in how the component, processor and controller are put together, or misbehave on
// purpose. In process the gain plug-in echoes every input event to its event output, answers
// each change of "Gain" with the same points on "Echo", and runs the action its "Action"
// parameter names.

#include <atomic>
#include <cstdint>

namespace vst3_test_plugin {

// Class ids as the host prints them (the SDK's FUID text of the four words below).
#define ZELVOR_VST3_TEST_CLASS(word3) 0x5A454C56, 0x4F525653, 0x54334741, word3
constexpr uint32_t kGainWords[4] = {ZELVOR_VST3_TEST_CLASS(0x494E0001)};
inline constexpr const char* kGainId = "5A454C564F52565354334741494E0001";
// Component and controller apart, joined by connection points, the state handed over.
inline constexpr const char* kSeparateId = "5A454C564F52565354334741494E0002";
// initialize answers kResultFalse.
inline constexpr const char* kFailInitializeId = "5A454C564F52565354334741494E0003";
// The component offers no IAudioProcessor.
inline constexpr const char* kNoProcessorId = "5A454C564F52565354334741494E0004";
// The component names no controller and is none itself.
inline constexpr const char* kNoControllerId = "5A454C564F52565354334741494E0005";
// Reports 1000 audio buses per direction; bus 1 of each has channel count -1.
inline constexpr const char* kBadBusesId = "5A454C564F52565354334741494E0006";
// setActive(false) answers kResultFalse.
inline constexpr const char* kFailDeactivateId = "5A454C564F52565354334741494E0007";
// Offers the channel-purpose interface (records what it is told).
inline constexpr const char* kChannelPurposeId = "5A454C564F52565354334741494E0008";
// A separate controller whose initialize fails (still used); offers the channel-purpose
// interface, so an invalid channel purpose fails set-up after both were initialised.
inline constexpr const char* kFailAfterInitializeId = "5A454C564F52565354334741494E0009";
// The gain with the extension interfaces: presentation latency and gain reduction (on the
// processor and on the component), transport state (on the component).
inline constexpr const char* kExtensionsId = "5A454C564F52565354334741494E000B";
// The controller class of kSeparateId and kFailAfterInitializeId.
inline constexpr const char* kControllerId = "5A454C564F52565354334741494E00C0";
// The factory answers kResultOk with no object.
inline constexpr const char* kNullComponentId = "5A454C564F52565354334741494E000A";
// Editor: the gain with an editor view that embeds into X11 windows (Vst3TestPluginEditor.cpp).
inline constexpr const char* kEditorId = "5A454C564F52565354334741494E0030";
// Editor: the gain with a view that supports no X11 embedding.
inline constexpr const char* kEditorNoX11Id = "5A454C564F52565354334741494E0031";
// Audio module classes listed by the factory (the controller is a "Component Controller Class").
constexpr int32_t kAudioClassCount = 13;
// The gain reduction the extensions variant reports, in dB.
constexpr double kGainReductionDb = -3.5;

// Parameters (ids; the plug-in index is the order below).
enum ParameterId : uint32_t
{
    kGainParameter = 0,      // gain = 2 x value; default 0.5 (unity)
    kBypassParameter = 1,    // toggle
    kModeParameter = 2,      // 3 steps
    kMeterParameter = 3,     // read only
    kLatencyParameter = 4,   // latency = round(value x 1000); a change asks for a restart
    kTailParameter = 5,      // tail = round(value x 10000) samples; 1 = infinite
    kEchoParameter = 6,      // output: the points "Gain" received
    kActionParameter = 900,  // round(value x 10) = Action, run once in the next process call
};
constexpr int32_t kParameterCount = 8;

enum Action : int32_t
{
    kNoAction = 0,
    kThrowInProcess = 1,
    kCrashInProcess = 2,
    kHangInProcess = 3,
    kBadOutputEvents = 4,       // pitch 200 note on, velocity 100 note on, pressure 3 ...
    kRestartFromAudioThread = 5,  // restartComponent(kLatencyChanged) inside process
};

// What the plug-in saw, for the tests (the module's one record; the last instance writes it).
struct Observations
{
    std::atomic<int32_t> componentInitializeCount{0};
    std::atomic<int32_t> componentTerminateCount{0};
    std::atomic<int32_t> controllerInitializeCount{0};
    std::atomic<int32_t> controllerTerminateCount{0};
    std::atomic<int32_t> connectCount{0};
    std::atomic<int32_t> disconnectCount{0};
    std::atomic<int32_t> setComponentStateCount{0};
    std::atomic<int32_t> setBusArrangementsCount{0};
    std::atomic<int32_t> lastProcessMode{-1};
    std::atomic<int32_t> channelPurposeCode{-1};
    char channelPurposeFirstText[64] = {};
    char channelPurposeSecondText[64] = {};
    // activateBus calls in order: (type << 24) | (direction << 16) | (index << 1) | state.
    std::atomic<int32_t> busCallCount{0};
    int32_t busCalls[256] = {};
    // The last processed block.
    int32_t numSamples = 0;
    int32_t numInputs = 0;
    int32_t numOutputs = 0;
    uint64_t inputSilenceFlags = 0;
    double tempo = 0;
    uint32_t contextState = 0;
    int32_t timeSigNumerator = 0;
    int32_t timeSigDenominator = 0;
    // Presentation latencies set: (direction << 24) | (bus << 16) | samples, in order.
    std::atomic<int32_t> latencyCallCount{0};
    int32_t latencyCalls[64] = {};
    // Transport state calls: value A as 1000 + value, value B as 2000 + value, flag A as 3000 +
    // on, flag B as 4000 + on, in order.
    std::atomic<int32_t> transportCallCount{0};
    int32_t transportCalls[64] = {};
    // MIDI learn: the controllers handed over, as channel * 1000 + controller, in order.
    std::atomic<int32_t> learnCount{0};
    int32_t learned[16] = {};
    // Points of the input parameter changes of the last block: id, offset, value.
    int32_t pointCount = 0;
    uint32_t pointIds[64] = {};
    int32_t pointOffsets[64] = {};
    double pointValues[64] = {};

    // ---- Editor view (kEditorId, kEditorNoX11Id) ----
    // The size the view reports (getSize) and starts with; the test may change it.
    std::atomic<int32_t> viewWidth{300};
    std::atomic<int32_t> viewHeight{200};
    std::atomic<int32_t> viewsCreated{0};
    std::atomic<int32_t> viewsDestroyed{0};
    std::atomic<int32_t> attachedCount{0};
    std::atomic<int32_t> removedCount{0};
    std::atomic<uint64_t> parentWindow{0};
    std::atomic<uint64_t> childWindow{0};
    // onSize: count and the last size.
    std::atomic<int32_t> onSizeCount{0};
    std::atomic<int32_t> lastOnSizeWidth{0};
    std::atomic<int32_t> lastOnSizeHeight{0};
    // The last content scale set (x 1000) and how often.
    std::atomic<int32_t> contentScaleMillis{0};
    std::atomic<int32_t> contentScaleCount{0};
    // Whether the frame answered IRunLoop in attached(), and what the loop served since.
    std::atomic<int32_t> gotRunLoop{0};
    std::atomic<int32_t> timerFired{0};
    std::atomic<int32_t> fdFired{0};
    std::atomic<int32_t> exposed{0};
    // The last key: (down ? 1 : 0), character, key code, modifiers.
    std::atomic<int32_t> keyCount{0};
    std::atomic<int32_t> lastKeyDown{0};
    std::atomic<int32_t> lastKeyCharacter{0};
    std::atomic<int32_t> lastKeyCode{0};
    std::atomic<int32_t> lastKeyModifiers{0};
    // Set by the test: the view asks its frame for this size on its next timer tick (main
    // thread), or from a thread of its own when resizeFromThread is set; the frame's answer.
    std::atomic<int32_t> resizeRequestWidth{0};
    std::atomic<int32_t> resizeRequestHeight{0};
    std::atomic<int32_t> resizeFromThread{0};
    std::atomic<int32_t> resizeAnswerCount{0};
    std::atomic<int32_t> lastResizeAnswer{0};
    // Set by the test: on its next timer tick the view asks its component handler
    // (IComponentHandler3) for the context menu of parameter 0, records the engine's entries,
    // adds an entry of its own (tag kPluginMenuTag) and then: 1 runs the first entry's target,
    // 2 pops the menu up at (10, 20), 3 runs its own entry.
    std::atomic<int32_t> menuRequest{0};
    std::atomic<int32_t> menuDone{0};
    std::atomic<int32_t> menuItemCount{-1};
    std::atomic<int32_t> menuFirstFlags{-1};
    char menuFirstName[64] = {};
    std::atomic<int32_t> pluginMenuExecutedTag{0};
};

// The tag of the test view's own context-menu entry.
constexpr int32_t kPluginMenuTag = 77;

// The module's export that hands the record to a test: Observations* (void).
inline constexpr const char* kObservationsSymbol = "zelvorVst3TestObservations";

}  // namespace vst3_test_plugin
