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
// hostobj: a gain whose component and controller call the host object on demand (the host
// actions below), answer the PreSonus context handler (second version) and the channel-context
// listener, and send messages between processor and controller through the host.
inline constexpr const char* kHostObjectId = "5A454C564F52565354334741494E0040";
// hostobj: the same with only the first PreSonus context handler (no key, no listener).
inline constexpr const char* kHostObjectHandler1Id = "5A454C564F52565354334741494E0041";
constexpr int32_t kHostObjectClassCount = 2;
// ---- Parameters, programs and key names (Vst3TestPluginParams.cpp) ----
// One object that is component, processor and controller, with units (IUnitInfo), a program list
// and MIDI mappings; the parameters are kParamsParameterId below. Its gain is 0.25 x (program + 1)
// from the block in which the program arrives.
inline constexpr const char* kParamsId = "5A454C564F52565354334741494E0020";
// The same, but the pitch-bend target ("Bend") is automatable.
inline constexpr const char* kParamsBendAutomatableId = "5A454C564F52565354334741494E0021";
// getParameterCount answers -1.
inline constexpr const char* kParamsNegativeCountId = "5A454C564F52565354334741494E0022";
// getParameterCount answers 65536 hidden parameters (id 100000 + index).
inline constexpr const char* kParamsHugeCountId = "5A454C564F52565354334741494E0023";
// 300 automatable parameters, id = index (the host's middle queue form).
inline constexpr const char* kParamsManyId = "5A454C564F52565354334741494E0024";
constexpr int32_t kParamsManyCount = 300;

// The parameters of kParamsId in plug-in index order.
enum ParamsParameterId : uint32_t
{
    kParamsVolume = 100,     // automatable, unit 1, units "dB"
    kParamsHidden = 101,     // automatable and hidden
    kParamsBypass = 102,     // automatable bypass toggle
    kParamsDuplicate = 7,    // index 3 read-only, index 5 automatable with 4 steps
    kParamsToggle = 103,     // automatable, 1 step ("Off" / "On")
    kParamsFine = 104,       // automatable, 200 steps
    kParamsProgram = 105,    // program change of the root unit, 4 steps
    kParamsCutoff = 106,     // automatable, also MIDI controller 1 of channel 0
    kParamsBend = 107,       // pitch bend of channel 0; not automatable (kParamsId)
    kParamsBroken = 108,     // getParameterInfo of its index answers kResultFalse
    kParamsMeter = 109,      // read only, 0.5
    kParamsAction = 120,     // round(value x 100) = Action, run once in the next process call
    kParamsPressure = 110,   // channel pressure of channel 0, not automatable
};
constexpr int32_t kParamsParameterCount = 13;
constexpr int32_t kParamsBrokenIndex = 9;
// Program names of the root unit's list 1 ("" for program 1: the host makes up a name).
inline constexpr const char* kParamsProgramNames[4] = {"Init", "", "Bright", "Dark"};
constexpr int32_t kParamsProgramListId = 1;

// Actions of the params classes (Action parameter, value = action / 100).
enum ParamsAction : int32_t
{
    // Output changes on "Volume" (kParamsId) or the last parameter (kParamsManyId): points 0.1,
    // 0.5 and 0.8 at offsets 0, 10, 20.
    kOutputParameterChanges = 20,
};

constexpr int32_t kParamsClassCount = 5;

// Editor: the gain with an editor view that embeds into X11 windows (Vst3TestPluginEditor.cpp).
inline constexpr const char* kEditorId = "5A454C564F52565354334741494E0030";
// Editor: the gain with a view that supports no X11 embedding.
inline constexpr const char* kEditorNoX11Id = "5A454C564F52565354334741494E0031";
// Editor: the gain with a view built as toolkits that embed as XEmbed clients build theirs. In
// attached() it opens its own X connection, creates its child window unmapped and without a
// background, sets _XEMBED_INFO {version 0, flags 0}, reads what the server sent so far into its
// Xlib queue (XSync) and registers the connection with the host's run loop (an event handler,
// no timer). Its handler serves the queue: the window is mapped only on XEMBED_EMBEDDED_NOTIFY
// or on the PropertyNotify of its own _XEMBED_INFO, and filled with kXEmbedViewColour on Expose.
inline constexpr const char* kEditorXEmbedId = "5A454C564F52565354334741494E0032";
constexpr int32_t kEditorClassCount = 3;
constexpr uint32_t kXEmbedViewColour = 0x30A050;

// The presets classes (kPresetLoadingId, kFailingStateId, below).
constexpr int32_t kPresetsClassCount = 2;
// Audio module classes listed by the factory (the controller is a "Component Controller Class").
constexpr int32_t kAudioClassCount =
    11 + kHostObjectClassCount + kParamsClassCount + kEditorClassCount + kPresetsClassCount;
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

// ---- hostobj: the host object's classes ---------------------------------------------------
// Their "Host Action" parameter: round(value x 100) = HostAction, run once in the next process
// call; "worker" actions run on a thread of the plug-in, which ends before hostActionsDone
// counts the action.
constexpr uint32_t kHostActionParameter = 901;
enum HostAction : int32_t
{
    kHostEditFromAudioThread = 40,  // begin, perform 0.75, end of "Gain" inside process
    kHostEditFromWorker = 41,       // worker: begin, perform 0.25, end of "Gain"
    kHostEditNotANumber = 42,       // worker: begin, perform NaN, end of "Gain"
    kHostEditAboveRange = 43,       // worker: perform 1.5 on "Gain"
    kHostEditUnmappedId = 44,       // worker: begin, perform 0.5, end of id 12345
    kHostRestartValues = 45,        // worker: restartComponent(kParamValuesChanged)
    kHostSetDirty = 46,             // worker: setDirty(true)
    kHostVolumeGesture = 47,        // worker: beginChanges, setContextInfoValue 2.0, endChanges of "volume"
    kHostSelectAndMute = 48,        // worker: int "selected" 1, int "mute" 5
    kHostMessageRoundTrip = 49,     // worker: a message with each attribute type to the controller and back
};
// The message the processor sends the controller, and its attributes.
inline constexpr const char* kHostMessageId = "zelvor.ping";
inline constexpr const char* kHostReplyId = "zelvor.pong";
constexpr int64_t kHostMessageInt = -1234567890123LL;
constexpr double kHostMessageFloat = 0.125;
inline constexpr const char16_t* kHostMessageText = u"h\u00E9llo";
constexpr uint8_t kHostMessageBytes[5] = {0, 1, 2, 254, 255};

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

    // ---- hostobj: the host object's classes ---------------------------------------------------
    // Host actions whose calls have all returned (worker actions: the worker has ended).
    std::atomic<int32_t> hostActionsDone{0};
    // The results of the host calls of the last action, in order.
    int32_t hostCallCount = 0;
    int32_t hostCallResults[8] = {};
    // IContextInfoHandler2 keys in order (the first 16), and calls of either handler.
    std::atomic<int32_t> contextNotifyCount{0};
    char contextKeys[16][16] = {};
    // What the handler read back through the provider when told: "name" (UTF-8), "index",
    // "color", "selected", "volume".
    char contextName[64] = {};
    int32_t contextIndex = 0;
    int32_t contextColor = 0;
    int32_t contextSelected = 0;
    double contextVolume = 0;
    // IInfoListener::setChannelContextInfos: calls and the last list's entries.
    std::atomic<int32_t> channelInfoCount{0};
    char channelInfoName[64] = {};
    long long channelInfoNameLength = -1;
    char channelInfoUid[64] = {};
    long long channelInfoUidLength = -1;
    long long channelInfoColor = -1;
    long long channelInfoIndex = -1;
    long long channelInfoLocation = -1;
    // Messages: what the controller received, and what the processor got back.
    int32_t messagesReceived = 0;
    bool messageMatched = false;   // id and every attribute as sent
    bool replyMatched = false;     // the controller's reply reached the processor with its id
    // When set, the next getFactoryInfo (asked by the host while it answers the plug-in) asks the
    // host object for "index" from another thread and waits up to 10 s for the answer:
    // probeResult 1 when it came, 0 when the host blocked it.
    std::atomic<bool> probeHostOnFactoryInfo{false};
    std::atomic<int32_t> probeResult{-1};

    // ---- Parameters, programs and key names (the params classes) ----
    // setParamNormalized calls of the controller, in order.
    std::atomic<int32_t> setParamCount{0};
    uint32_t setParamIds[64] = {};
    double setParamValues[64] = {};
    // The highest index getParameterInfo was asked for.
    std::atomic<int32_t> maxParameterInfoIndex{-1};

    // ---- Presets and state ----
    std::atomic<int32_t> componentSetStateCount{0};   // states taken (refused ones not counted)
    std::atomic<int32_t> controllerSetStateCount{0};
    std::atomic<int32_t> presetFileLoadCount{0};       // IPresetFileLoading calls
    char presetFilePath[256] = {};
    std::atomic<int32_t> presetContainerLoadCount{0};  // IPresetContainerFileLoading calls
    char presetContainerPath[256] = {};
    char presetContainerName[256] = {};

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
    // (IComponentHandler3) for the context menu of "Latency", records the engine's entries,
    // adds an entry of its own (tag kPluginMenuTag) and then: 1 runs the first entry's target,
    // 2 pops the menu up at (10, 20), 3 runs its own entry.
    std::atomic<int32_t> menuRequest{0};
    std::atomic<int32_t> menuDone{0};
    std::atomic<int32_t> menuItemCount{-1};
    std::atomic<int32_t> menuFirstFlags{-1};
    char menuFirstName[64] = {};
    std::atomic<int32_t> pluginMenuExecutedTag{0};
    // kEditorXEmbedId: the XEmbed messages EMBEDDED_NOTIFY that named the view's parent and
    // version 0, and the PropertyNotify events of its own _XEMBED_INFO its handler served.
    std::atomic<int32_t> xembedNotifies{0};
    std::atomic<int32_t> xembedInfoNotifies{0};
};

// ---- Presets and state ----
// The gain whose component also loads preset files and presets inside container files itself
// (IPresetFileLoading, IPresetContainerFileLoading). It records the path (and name) it is given
// in the observations; a path or name containing kRefuseWord answers false with the error text
// "refused: " + that text, one containing kBadTextWord answers false with an error text that is
// no valid UTF-16 (a lone surrogate).
inline constexpr const char* kPresetLoadingId = "5A454C564F52565354334741494E0010";
// The gain whose component and controller refuse every getState and setState; the component's
// getState writes the state's tag first.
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
// The name and sub-categories of every class of the gain list (kGainId to kEditorNoX11Id):
// void (const char* name, const char* subCategories); a null text gives the class its own back.
// A module records its classes when it is loaded: set them before the host loads the bundle.
inline constexpr const char* kSetClassTextsSymbol = "zelvorVst3TestSetClassTexts";

// ---- A factory that describes its classes only in UTF-16 ----
// The bundle's code file is also copied into ZelvorVst3UnicodeTestPlugin.vst3 (beside this
// bundle). There the factory answers kResultFalse to getClassInfo and getClassInfo2 and describes
// the same classes through IPluginFactory3::getClassInfoUnicode only, each name followed by
// kUnicodeNameSuffix; instances are the same.
inline constexpr const char* kUnicodeBundleName = "ZelvorVst3UnicodeTestPlugin";
inline constexpr const char16_t* kUnicodeNameSuffix = u" \u2013 UTF-16";

// The tag of the test view's own context-menu entry.
constexpr int32_t kPluginMenuTag = 77;

// The module's export that hands the record to a test: Observations* (void).
inline constexpr const char* kObservationsSymbol = "zelvorVst3TestObservations";

}  // namespace vst3_test_plugin
