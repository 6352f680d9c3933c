#pragma once

// Vst3PluginInstance: the PluginInstance of a VST 3 plug-in. It creates the plug-in's component
// and edit controller from the module's factory, offers them the host object (Vst3Host), and
// turns the format-independent life cycle into the published VST 3 calls.
//
// The class is split by concern into files named after it:
//   Vst3PluginInstance.cpp              construction, set-up, identity queries, teardown
//   Vst3PluginInstanceBuses.cpp         buses, bus activity, activation, processing state,
//                                       latency, the restart step
//   Vst3PluginInstanceProcess.cpp       the native audio context, one processed block, the
//                                       event and parameter conversion of a block
//   Vst3PluginInstanceParameters.cpp    the parameter list, values and texts, MIDI mapping,
//                                       key names, the idle hand-over of the
//                                       processor-to-editor queue
//   Vst3PluginInstancePrograms.cpp      programs: count, names, selection, MIDI program change
//   Vst3PluginInstancePresets.cpp       preset files and the engine state
//   Vst3PluginInstanceView.cpp          the editor view embedded into the host's X11 window
//   Vst3ContextMenu.cpp                 parameter context menus (and their debug actions)
//   Vst3PluginInstanceContextInfo.cpp   the channel's context information told to the plug-in
//
// Ownership: counted; created only by Vst3Plugin::createInstance, which runs setUp() and
// releases the half-made object when setUp() throws. Every plug-in interface is held with one
// reference and released by the destructor. The host object may outlive the instance (the
// plug-in may keep it): onUnreferenced detaches it first.
//
// Threads: the PluginHost main thread unless a member says otherwise. process, startProcessing
// and stopProcessing run on the audio thread serving the instance. Every call into the
// plug-in's code goes through the noexcept boundary of Vst3CallBoundary.h: no exception unwinds
// through plug-in frames, and nothing the plug-in throws unwinds into the host.

#include <array>
#include <atomic>
#include <bitset>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "plugin/MisbehaviourOnceFlag.h"
#include "plugin/PluginInstance.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstchannelcontextinfo.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivstcontextmenu.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "pluginterfaces/vst/ivstmidicontrollers.h"
#include "pluginterfaces/vst/ivstmidilearn.h"
#include "pluginterfaces/vst/ivstnoteexpression.h"
#include "pluginterfaces/vst/ivstunits.h"
#include "pslextensions/ipslcontextinfo.h"
#include "pslextensions/ipslgainreduction.h"
#include "vst3/ProcessorToEditorParamUpdateQueue.h"
#include "vst3/Vst3EventConversion.h"
#include "vst3/Vst3ExtensionInterfaces.h"

class PluginAudioContext;
struct Vst3EventListPair;
class Vst3Host;
class Vst3NativeAudioContext;
class Vst3ParameterChanges;
class Vst3Plugin;
class Vst3RunLoop;

class Vst3PluginInstance : public PluginInstance, private vst3_event_conversion::OutputReporter
{
public:
    // Buses whose activity the instance records per direction (bus indexes 0..127).
    static constexpr int32_t kRecordedBuses = 128;
    // Buses per direction handed to the plug-in in one block (further buses get no buffers).
    static constexpr int32_t kMaxProcessBuses = 64;
    // The channel purpose codes of IChannelPurposeHandler for the engine's purposes 0..8.
    static constexpr std::array<int32_t, 9> kChannelPurposeCodes = {7, 8, 1, 2, 0, 4, 5, 6, 3};

    // Main thread. Talks to no plug-in code: the plug-in is created by setUp().
    Vst3PluginInstance(PluginHost* host, Vst3Plugin* module, int32_t instanceId,
                       const base::core::String& pluginId, int32_t sampleRate, int32_t blockSize,
                       bool realtime, int32_t channelPurpose, const base::core::String& creationTextA,
                       const base::core::String& creationTextB);
    ~Vst3PluginInstance() override;

    // The last release detaches the host object, then deletes.
    void onUnreferenced() override;

    // ==== Set-up, identity and teardown (Vst3PluginInstance.cpp) ================================

    // Creates and initialises the component, finds the processor and the controller, asks for
    // the optional interfaces, connects a separate controller and hands it the component's
    // state. Throws PluginException; whatever was initialised is terminated first.
    void setUp();

    bool isPluginCreated() const override { return component != nullptr; }
    void getPluginKinds(std::vector<int32_t>& kinds) override;
    bool hasNoteInput() override;
    bool hasNoteOutput() override;
    bool acceptsSysEx() override { return false; }
    bool supportsMpe() override { return false; }
    bool isMpeEnabled() override { return false; }
    bool supportsNoteExpressions() override;
    bool requiresRealtimeProcessing() override { return requiresRealtime; }
    base::core::String getProductName() override;
    base::core::String getVendorName() override;
    base::core::String getPluginId() override;
    base::core::String getCategory() override;
    base::core::String getVersion() override;
    // Terminates the controller (a separate one, after disconnecting it) and the component.
    void destroy() override;
    // The format's own text query ("3").
    const char* getFormatVersionText() const { return "3"; }
    bool hasNoteExpression(int32_t busIndex, int32_t channel, uint32_t typeId);

    // ==== Buses, activation and processing state (Vst3PluginInstanceBuses.cpp) ==================

    bool supportsViewDpiScaling() override;
    // A bus index outside 0..127 is refused with PluginException (nothing changes).
    void setAudioInputBusActive(int32_t busIndex, bool active) override;
    void setAudioOutputBusActive(int32_t busIndex, bool active) override;
    int32_t getLatency() override;
    // Throw IOException with the checked call's text when the plug-in refuses.
    void activate() override;
    void deactivate() override;
    // Audio thread (or the main thread when an instance is destroyed while processing).
    void startProcessing() override;
    void stopProcessing() override;
    void reset() override {}
    void updateHardwareChannelMapping(int32_t inputLeft, int32_t inputRight) override;
    void getAudioInputBuses(std::vector<base::core::SmartPtr<PluginAudioBus>>& buses) override;
    void getAudioOutputBuses(std::vector<base::core::SmartPtr<PluginAudioBus>>& buses) override;
    void onRestartProcessing() override;

    // ==== Processing (Vst3PluginInstanceProcess.cpp) ============================================
    //
    // One block: the slot's list C entries become points of the input parameter changes, list A
    // records VST 3 events (or controller, pressure, pitch-bend and program changes through the
    // plug-in's MIDI mapping), the transport block the ProcessContext; the plug-in processes the
    // slot's channels in place; its output events become list B records and its output parameter
    // changes go to the processor-to-editor queue.
    //
    // Audio-thread rules: once the first blocks have grown the lists and queues, a block
    // allocates nothing, takes no lock another thread may hold and makes no system call. The one
    // exception is the first report of a kind of misbehaviour (once per instance).

    void createNativeAudioContext(PluginIOState& state) override;
    int32_t process(uint32_t frameCount, bool firstFlag) override;

    // ==== Parameters (Vst3PluginInstanceParameters.cpp) =========================================
    //
    // The edit controller is the only source. Listed (offered to the engine): parameters that
    // are automatable, writable, visible and no bypass. Bypass, read-only, hidden and
    // not-automatable ones are "not automatable": their values travel through
    // UpdateNotAutomatableParameterValueNotification and the state snapshot. MIDI-mapped
    // parameters are not listed at all (the event conversion drives them). The root unit's
    // program-change parameter is held apart for the programs. Every count, string and value
    // the plug-in hands over is bounded here.

    // At most this many plug-in parameter indexes are scanned.
    static constexpr int32_t kParameterLimit = 65535;
    // At most this many value names per stepped parameter (steps 0..50).
    static constexpr int32_t kMaxValueNames = 51;

    struct NotAutomatableParameter
    {
        int32_t pluginIndex;
        uint32_t id;
    };

    void buildParameterList() override;
    void updateParameterInfo(PluginParameterInfo& parameter) override;
    bool usesParameterIndexAsId() override { return false; }
    base::core::String getCurrentParameterValueText(PluginParameterInfo& parameter) override;
    base::core::String getParameterValueText(PluginParameterInfo& parameter, double normalized) override;
    double getParameterNormalizedValue(uint32_t id) override;
    // Throws PluginException without a controller, when the plug-in refuses the text, or when
    // its value lies outside 0..1.
    double getParameterNormalizedValueFromText(PluginParameterInfo& parameter,
                                               const base::core::String& text) override;
    // Base handling; then a parameter without a listed record goes to the engine as a
    // not-automatable value.
    void onParameterValueChanged(int32_t pluginIndex, uint32_t id, double value) override;
    // The not-automatable values that changed since the last call (null when none did).
    base::core::SmartPtr<NotAutomatableParameterValues> getNotAutomatableParameterValues() override;
    // IUnitInfo::getProgramPitchName of the key; the channel is not used. Empty without IUnitInfo.
    base::core::String getKeyName(int32_t channel, int32_t key) override;
    // The root unit's program list (programListId, -1 for none); drops programChangeParameter.
    void loadRootUnitInfo();
    // Audio thread too (tables built while the instance does not process).
    // The plug-in index of a parameter id, or -1 for an id the plug-in never listed.
    int32_t getParameterIndexForId(uint32_t id) const;
    // The parameter of MIDI controller 0..127 of a channel 0..15 (event input bus 0).
    bool findMidiControllerParameter(int16_t channel, int16_t controller, int32_t& id) const;
    // The parameter of channel pressure / pitch bend of a channel, or -1.
    int32_t getChannelPressureParameterId(int32_t channel) const;
    int32_t getPitchBendParameterId(int32_t channel) const;
    // Main thread, during a build: no MIDI controller drives id any more.
    void removeMidiMappingsOfParameter(uint32_t id);
    // Main thread, every 40 ms: consumes a handed-over set of the processor-to-editor queue into
    // the controller (and the plug-in's own changes to the engine), applies the values of a
    // program change, hands the MIDI-learn mailbox to the plug-in.
    void onIdle() override;
    // The callback of the queue's consume (main thread).
    static void applyProcessorParamUpdate(void* instance, int32_t index, double value, bool fromPlugin);

    // Tests and companion concerns.
    const std::vector<NotAutomatableParameter>& getNotAutomatableParameters() const
    {
        return notAutomatableParameters;
    }
    const std::vector<uint32_t>& getParameterIdByIndex() const { return parameterIdByIndex; }
    int32_t getProgramListId() const { return programListId; }
    PluginParameterInfo* getProgramChangeParameter() const { return programChangeParameter.get(); }
    ProcessorToEditorParamUpdateQueue* getParamUpdateQueue() const { return paramUpdateQueue.get(); }

    // ==== Programs (Vst3PluginInstancePrograms.cpp) =============================================
    //
    // The programs are the steps of the root unit's program-change parameter; their names come
    // from the root unit's program list.

    // The program-change parameter's step count (0 without one or without a program list).
    int32_t getProgramCount() override;
    // "Program " + (index + 1) when the plug-in gives no name.
    base::core::String getProgramName(int32_t index) override;
    // Always -1: a VST 3 plug-in reports no current program.
    int32_t getCurrentProgram() override { return currentProgram; }
    // Audio thread, inside process (a MIDI program change): a point on the program-change
    // parameter at offset, the value to the editor queue; the engine hears of the new values
    // at the next idle tick. Allocates nothing.
    void queueProgramChange(int32_t program, int32_t sampleOffset) override;
    // Main thread: the program is applied at offset 0 of the next processed block.
    void setCurrentProgram(int32_t program) override;

    // ==== Presets and engine state (Vst3PluginInstancePresets.cpp) ===============================
    //
    // Preset files and the engine state are the SDK's ".vstpreset" layout. A state or preset read
    // into memory is bounded by kMaxVst3StateBytes. Failures are IOException with the texts of
    // the file; loadState ignores a state the plug-in refuses (the plug-in stays as it was). A
    // chunk list that declares a chunk outside the bytes there is refused before the SDK or the
    // plug-in reads it (IOException naming the chunk). savePreset writes beside the file and
    // replaces it only when the save is complete; a target that is no regular file is refused.

    // ".vstpreset" (case-sensitive) through PresetFile; "container\nname" through
    // IPresetContainerFileLoading; other paths through IPresetFileLoading, else the whole file
    // to the controller's setState.
    void loadPreset(const base::core::String& preset) override;
    void savePreset(const base::core::String& preset) override;
    void saveState(base::core::OutputStream& out) override;
    void loadState(base::core::InputStream& in) override;
    // The factory vendor contains "Valhalla DSP": preset files leave the controller state out.
    bool isValhallaPlugin();
    static constexpr uint64_t kMaxVst3StateBytes = uint64_t{1} << 30;

    // ==== Channel context information (Vst3PluginInstanceContextInfo.cpp) ========================
    //
    // The channel setters store as the base does, then tell the plug-in which keys changed:
    // through IContextInfoHandler2 (one call per key) or IContextInfoHandler (one call), and the
    // channel's name, id, colour and index through IInfoListener. Changes within one main-thread
    // event are collected and delivered once when the event ends. Main thread only.

    void applyHostParameterValue(uint32_t index, double value) override;
    void applyHostSendCount(int32_t count) override;
    void setIsChannelSelected(bool selected) override;
    void setIsChannelVisible(bool visible) override;
    void setIsCursorChannel(bool cursor) override;
    void setChannelName(const base::core::String& name) override;
    void setChannelColor(int32_t color) override;
    void setChannelIndex(int32_t index) override;
    void setChannelId(const base::core::String& id) override;
    void notifyPresonusContextInfoChange(const char* key);
    void notifySteinbergChannelContextInfo();
    // Tests: the keys waiting for the end of the event.
    const std::vector<const char*>& getPendingContextKeys() const { return pendingContextKeys; }

    // ==== Editor view (Vst3PluginInstanceView.cpp) ==============================================
    //
    // The plug-in's IPlugView, embedded into the host's X11 window (kPlatformTypeX11EmbedWindowID);
    // VST 3 editors never bring a floating window. Main thread, except requestWindowResize.

    // Refuses a floating editor and any editor without an X11 display.
    bool canOpenEditor(bool floating) override { return canOpenEmbeddedX11Editor(floating, "VST 3"); }
    bool usesFloatingWindow() override { return false; }
    bool createFloatingGui(int64_t) override { return false; }
    void suggestGuiTitle(const base::core::String&) override {}
    bool hasGui() override;
    bool createGui() override;
    bool canResizeGui() override;
    bool adjustGuiSize(int32_t& width, int32_t& height) override;
    bool getPluginSize(int32_t& width, int32_t& height) override;
    void setGuiScale(double scale) override;
    bool attachGuiToWindow() override;
    bool resizePlugin(int32_t width, int32_t height) override;
    void onWindowResized(int32_t width, int32_t height) override;
    // Keys of the window (Windows virtual-key codes) reach the view as VST 3 virtual key codes.
    bool onGuiKeyDown(int32_t character, int32_t virtualKey, int32_t modifiers) override;
    bool onGuiKeyUp(int32_t character, int32_t virtualKey, int32_t modifiers) override;
    void onGuiWheel(float distance);
    void onGuiFocus(bool state);
    // The size the view accepts near (width, height), or its own size when it refuses.
    void constrainGuiSize(int32_t& width, int32_t& height);
    void destroyGui() override;
    // Any thread (the plug-in's IPlugFrame::resizeView): the window takes the size on the main
    // thread; from other threads the change is posted and dropped once the instance is shut down.
    void requestWindowResize(int32_t width, int32_t height);
    // The run loop the host object answers IRunLoop with (IPlugFrame::queryInterface). No
    // reference is added: the caller's queryInterface on it adds the one it hands out.
    Steinberg::FUnknown* getRunLoop();
    // Sizes a view may report or ask for; anything outside is refused.
    static constexpr int32_t kMinViewSize = 10;
    static constexpr int32_t kMaxViewSize = 16000;

    // ==== Parameter context menus (Vst3ContextMenu.cpp) ========================================

    // Any thread (IComponentHandler3::createContextMenu): a new menu holding the engine's entries
    // for the parameter, with one reference the caller owns; null when the instance was shut down
    // before the main thread could build it.
    Steinberg::Vst::IContextMenu* createParameterContextMenu(Steinberg::Vst::ParamID id);
    // "show-first-param-context-menu", "invoke-first-item-in-first-param-context-menu".
    void invokeDebugAction(const base::core::String& action) override;

    // ==== Accessors (tests, companion concerns) ================================================

    Vst3Plugin* getVst3Module() const { return vst3Module; }
    Vst3Host* getVst3Host() const { return vst3Host; }
    Steinberg::Vst::IComponent* getComponent() const { return component; }
    Steinberg::Vst::IAudioProcessor* getAudioProcessor() const { return audioProcessor; }
    Steinberg::Vst::IEditController* getEditController() const { return editController; }
    Steinberg::IPlugView* getPlugView() const { return plugView; }
    bool isControllerSeparate() const { return controllerSeparate; }
    const std::bitset<kRecordedBuses>& getAudioInputBusActive() const { return audioInputBusActive; }
    const std::bitset<kRecordedBuses>& getAudioOutputBusActive() const { return audioOutputBusActive; }
    int32_t getSilentSampleCount() const { return silentSampleCount; }
    const vst3_event_conversion::OutputNoteTable& getOutputNoteIds() const { return outputNoteIds; }

protected:
    // OutputReporter: the six output misbehaviours, each once.
    void reportOutputProblem(vst3_event_conversion::OutputProblem problem, double value) override;

private:
    // Set-up steps.
    void createComponent();
    void findController();
    void queryOptionalInterfaces();
    void connectSeparateController();
    void applyChannelPurpose();
    void decideRealtime();
    void releaseInterfaces();
    bool isVendorExempt(const char* classNamePart, const char* vendorPart);
    void applyStereoBusArrangements();
    // Buses.
    void getBuses(Steinberg::Vst::BusDirection direction,
                  std::vector<base::core::SmartPtr<PluginAudioBus>>& buses);
    int32_t busCount(Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection direction);
    void applyBusArrangements();
    void activateBusses();
    void activateBussesOfType(Steinberg::Vst::BusDirection direction, Steinberg::Vst::MediaType type);
    // Processing.
    void passTransportState(const PluginTransportInfo& transport);
    void addEngineParameterChanges(const PluginAudioContext& context, int32_t frames);
    void addInputEvents(Vst3EventListPair& pair, const PluginAudioContext& context, int32_t frames);
    void addParameterPoint(uint32_t id, int32_t sampleOffset, double value, bool pushToEditor);
    void fillProcessContext(Steinberg::Vst::ProcessContext& processContext, const PluginTransportInfo& transport);
    void passPresentationLatency(const PluginTransportInfo& transport);
    void convertOutput(Vst3EventListPair& pair, PluginAudioContext& context, int32_t frames);
    int32_t blockResult(bool hasInput, uint32_t frames);
    // Parameters.
    bool getParameterInfoChecked(int32_t index, Steinberg::Vst::ParameterInfo& info);
    void buildMidiMappings(std::unordered_set<uint32_t>& midiMappedParameterIds);
    void classifyParameter(int32_t index, const Steinberg::Vst::ParameterInfo& info, bool repeated,
                           std::unordered_set<uint32_t>& midiMappedParameterIds);
    void applyProcessorParamUpdate(int32_t index, double value, bool fromPlugin);
    // Programs: the program-change point and editor update of an accepted program.
    bool acceptsProgram(int32_t program);
    void applyProgramOnAudioThread(int32_t program, int32_t sampleOffset);
    // Presets and state.
    Steinberg::Vst::IEditController* presetFileController();
    Steinberg::Vst::IEditController* engineStateController() const;
    void loadPresetFile(const base::core::String& path);
    void loadPresetFromContainer(const base::core::String& containerPath, const base::core::String& presetName);
    void loadPresetAsControllerState(const base::core::String& path);
    // Editor view.
    Steinberg::IPlugView* createPlugView();
    void releaseView();
    // The view, the frame and the run loop (teardown; the frame and the run loop are detached
    // first, as the plug-in may keep them).
    void releaseEditorObjects();
    bool viewEmbedsIntoX11();

    Vst3Plugin* const vst3Module;
    Vst3Host* vst3Host = nullptr;
    Steinberg::FUID classId;

    // Interfaces (one reference each; null when the plug-in does not offer them).
    Steinberg::Vst::IComponent* component = nullptr;
    Steinberg::Vst::IAudioProcessor* audioProcessor = nullptr;
    Steinberg::Vst::IAudioPresentationLatency* presentationLatency = nullptr;
    Steinberg::Vst::IEditController* editController = nullptr;
    bool controllerSeparate = true;
    Steinberg::Vst::IEditController2* controller2 = nullptr;
    Steinberg::Vst::IEditControllerHostEditing* hostEditing = nullptr;
    zelvor::vst3::ITransportStateHandler* transportStateHandler = nullptr;
    Steinberg::Vst::IMidiMapping* midiMapping = nullptr;
    zelvor::vst3::IPresetFileLoading* presetFileLoading = nullptr;
    zelvor::vst3::IPresetContainerFileLoading* presetContainerFileLoading = nullptr;
    Steinberg::Vst::INoteExpressionController* noteExpressionController = nullptr;
    Steinberg::Vst::IUnitInfo* unitInfo = nullptr;
    Steinberg::Vst::ChannelContext::IInfoListener* infoListener = nullptr;
    Steinberg::Vst::IMidiLearn* midiLearn = nullptr;
    Presonus::IContextInfoHandler2* contextInfoHandler2 = nullptr;
    Presonus::IContextInfoHandler* contextInfoHandler = nullptr;
    Steinberg::Vst::IConnectionPoint* componentConnection = nullptr;
    Steinberg::Vst::IConnectionPoint* controllerConnection = nullptr;
    zelvor::vst3::IChannelPurposeHandler* channelPurposeHandler = nullptr;
    Presonus::IGainReductionInfo* gainReductionInfo = nullptr;
    Steinberg::IPlugView* plugView = nullptr;
    // The editor view's answers to two queries for IPlugViewContentScaleSupport (one reference
    // each); they live and die with the view.
    Steinberg::IPlugViewContentScaleSupport* contentScaleSupport[2] = {nullptr, nullptr};
    // The frame the view was given: the host object's IPlugFrame face (one reference).
    Steinberg::IPlugFrame* viewFrame = nullptr;
    // The run loop behind the frame (one reference; created with the first view).
    Vst3RunLoop* runLoop = nullptr;
    // Whether the held view embeds into X11 windows (asked once per view).
    int8_t viewSupportsX11 = -1;
    bool componentInitialized = false;
    bool controllerInitialized = false;
    bool requiresRealtime = false;

    // Buses.
    std::bitset<kRecordedBuses> audioInputBusActive;
    std::bitset<kRecordedBuses> audioOutputBusActive;
    MisbehaviourOnceFlag reportedInvalidInputBus;
    MisbehaviourOnceFlag reportedInvalidOutputBus;
    MisbehaviourOnceFlag reportedTooManyBuses;
    int32_t lastInputPresentationLatency = -1;
    int32_t lastOutputPresentationLatency = -1;

    // Processing.
    std::unique_ptr<Vst3ParameterChanges> inputParameterChanges;
    std::unique_ptr<Vst3ParameterChanges> outputParameterChanges;
    bool lastTransportFlagA = false;
    bool lastTransportFlagB = false;
    int32_t silentSampleCount = 0;
    // A program chosen by setCurrentProgram: the program is stored before the flag is set.
    std::atomic<bool> pendingProgramChange{false};
    std::atomic<int32_t> pendingProgram{0};
    // Set by the audio thread when it applied a program: the next idle tick re-reads the values.
    std::atomic<bool> programValuesChanged{false};
    std::unique_ptr<ProcessorToEditorParamUpdateQueue> paramUpdateQueue;
    vst3_event_conversion::OutputNoteTable outputNoteIds;
    MisbehaviourOnceFlag processThrewReported;
    MisbehaviourOnceFlag reportedNoteOnPitch;
    MisbehaviourOnceFlag reportedNoteOffPitch;
    MisbehaviourOnceFlag reportedPolyPressurePitch;
    MisbehaviourOnceFlag reportedNoteOnVelocity;
    MisbehaviourOnceFlag reportedNoteOffVelocity;
    MisbehaviourOnceFlag reportedPolyPressureValue;
    // The first MIDI controller since the mailbox was last emptied (MIDI learn).
    std::atomic<bool> liveMidiControllerPending{false};
    std::atomic<int32_t> liveMidiControllerChannel{0};
    std::atomic<int32_t> liveMidiControllerNumber{0};

    // Parameters (main thread builds them while the instance does not process; the audio
    // thread reads them).
    std::unordered_map<uint32_t, int32_t> parameterIndexById;
    std::vector<uint32_t> parameterIdByIndex;
    std::vector<NotAutomatableParameter> notAutomatableParameters;
    std::vector<double> lastNotAutomatableValues;
    // Key channel * 256 + controller (event input bus 0).
    std::unordered_map<uint16_t, uint32_t> midiControllerParameters;
    std::array<int32_t, 16> channelPressureParameterIds{};
    std::array<int32_t, 16> pitchBendParameterIds{};
    bool midiParametersAreAutomatable = false;
    bool rootUnitInfoLoaded = false;
    Steinberg::Vst::UnitInfo rootUnitInfo{};
    int32_t programListId = -1;
    base::core::SmartPtr<PluginParameterInfo> programChangeParameter;
    int32_t currentProgram = -1;
    MisbehaviourOnceFlag reportedMidiParameterListed;
    MisbehaviourOnceFlag reportedDuplicateParameterIds;
    MisbehaviourOnceFlag reportedParameterInfoFailure;

    // Channel context information: the keys changed in the current main-thread event (static
    // key texts, without duplicates) and whether a channel-context update is scheduled.
    std::vector<const char*> pendingContextKeys;
    bool channelContextUpdatePending = false;

    friend class Vst3NativeAudioContext;
};
