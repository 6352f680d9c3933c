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

    // ---- Presets and state ----
    std::atomic<int32_t> componentSetStateCount{0};   // states taken (refused ones not counted)
    std::atomic<int32_t> controllerSetStateCount{0};
    std::atomic<int32_t> presetFileLoadCount{0};       // IPresetFileLoading calls
    char presetFilePath[256] = {};
    std::atomic<int32_t> presetContainerLoadCount{0};  // IPresetContainerFileLoading calls
    char presetContainerPath[256] = {};
    char presetContainerName[256] = {};
};

// ---- Presets and state ----
// The gain whose component also loads preset files and presets inside container files itself
// (IPresetFileLoading, IPresetContainerFileLoading). It records the path (and name) it is given
// in the observations; a path or name containing kRefuseWord answers false with the error text
// "refused: " + that text, one containing kBadTextWord answers false with an error text that is
// no valid UTF-16 (a lone surrogate).
inline constexpr const char* kPresetLoadingId = "5A454C564F52565354334741494E0010";
// The gain whose component and controller refuse every getState and setState.
inline constexpr const char* kFailingStateId = "5A454C564F52565354334741494E0011";
inline constexpr const char* kRefuseWord = "refuse";
inline constexpr const char* kBadTextWord = "badtext";
// The state of the component and of the controller: the four bytes of the tag, the int32
// version kStateVersion, the int32 count kParameterCount, then that many doubles (the parameter
// values in parameter order), all little-endian. Any other tag, version or count, or fewer
// bytes, is refused with kResultFalse and changes nothing. "Action" is kept but never applied.
inline constexpr char kComponentStateTag[5] = "ZVCS";
inline constexpr char kControllerStateTag[5] = "ZVES";
constexpr int32_t kStateVersion = 1;
constexpr int32_t kStateBytes = 12 + 8 * kParameterCount;
// The factory vendor ("Zelvor Tests" by default): void (const char* vendor); null restores it.
inline constexpr const char* kSetVendorSymbol = "zelvorVst3TestSetFactoryVendor";
inline constexpr const char* kDefaultVendor = "Zelvor Tests";

// The module's export that hands the record to a test: Observations* (void).
inline constexpr const char* kObservationsSymbol = "zelvorVst3TestObservations";

}  // namespace vst3_test_plugin
