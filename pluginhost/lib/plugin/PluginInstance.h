#pragma once

// PluginInstance: one running plug-in instance inside the host program, independent of its
// format. The CLAP, VST 3 and VST 2 instance classes derive from it and implement the abstract
// operations (the native plug-in calls); everything that does not depend on the format lives
// here: identity and names, vendor quirks, the activation state machine, the notification path
// to the engine's client, the parameter list with its lookups, value changes and edit gestures,
// the dirty flags and their processing, the restart-of-processing handshake with its throttle,
// misbehaviour reports, the channel context the engine describes and the debug actions.
//
// Life: constructor -> format set-up -> initNamesAndQuirks -> (initial preset) -> activate ->
// onActivated -> finishCreation(handler) -> creation reply queued -> startNotifications ->
// requests, idle ticks, audio calls -> shutDown -> last release -> destructor.
//
// Ownership: counted (SmartPtr). The host's instance registry holds the instance; work posted to
// the main thread holds a reference of its own and does nothing once the instance is shut down.
// The instance holds its Plugin (the module), its parameter records (the list alone holds them;
// the lookups point into it) and its IO state. The host and the notification sink are not
// counted: both outlive their instances.
//
// Threads: the main thread of the PluginHost owns every field unless a member says otherwise.
// The plug-in's reports (modified, parameterValuesChanged, parameterListChanged,
// parameterNameOrDefaultValueChanged, ioBusesChanged, pluginChangedNormalizedValue, the gesture
// reports, clearParameterReferences, requestTransportAction, reportMisbehaviour) may come on any
// thread; they read only atomic switches on the calling thread and move their work to the main
// thread. latencyChanged sets its flag on the calling thread. Fields that other threads read are
// atomic.
//
// Seams for facilities that come later: the editor window (closeWindow calls destroyGui and
// reports the closed window), the undo history (the undo* hooks below, which do nothing while the
// instance has no history) and the audio contexts (currentAudioContext and the native context
// are opaque pointers until the shared-memory audio contexts exist).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/core/Log.h"
#include "base/core/Mutex.h"
#include "base/core/Object.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "plugin/AudioUseGate.h"
#include "plugin/MisbehaviourOnceFlag.h"
#include "plugin/PluginAudioBus.h"
#include "plugin/PluginIOState.h"
#include "plugin/PluginParameterInfo.h"
#include "plugin/StateChangeFlags.h"

namespace base::core {
class InputStream;
class OutputStream;
}  // namespace base::core

class ContextMenuInfo;
class Plugin;
class PluginHost;
class PluginHostNotification;
class PluginHostProxyHandler;
class PluginInstanceState;
class PluginUndoHistory;
class NotAutomatableParameterValues;
class PluginAudioContext;
class PluginWindow;
class PluginNativeAudioContext;
struct RemoteControlsPage;
struct ProjectLocationElement;
struct MiniCurveDisplayCurve;

// The transport actions a plug-in may ask the engine for (TransportActionRequest's _action).
enum class TransportActionRequestType : int32_t
{
    Start = 0,
    Stop = 1,
    Continue = 2,
    Pause = 3,
    TogglePlay = 4,
    ToggleLoop = 5,
    EnableLoop = 6,
    DisableLoop = 7,
    EnableRecord = 8,
    DisableRecord = 9,
    ToggleRecord = 10,
};

class PluginInstance : public base::core::Object
{
public:
    enum ActivationState : int32_t
    {
        Inactive = 0,
        Active = 1,
        Processing = 2,
        ShutDown = 3,
    };

    // Main thread. Stores the creation values; calls no virtual operation (the native plug-in
    // does not exist yet). A sample rate of 0 or less gives a block duration of 0.
    PluginInstance(PluginHost* host, int32_t instanceId, const base::core::SmartPtr<Plugin>& plugin,
                   int32_t sampleRate, int32_t blockSize, bool realtime, int32_t channelPurpose,
                   const base::core::String& creationTextA,
                   const base::core::String& creationTextB);
    ~PluginInstance() override;

    PluginInstance(const PluginInstance&) = delete;
    PluginInstance& operator=(const PluginInstance&) = delete;

    // ---- Format operations (main thread unless stated) -------------------------------------

    virtual bool isPluginCreated() const = 0;
    // Called once after the first activation.
    virtual void onActivated() {}
    virtual void getPluginKinds(std::vector<int32_t>& kinds) = 0;
    virtual bool hasNoteInput() = 0;
    virtual bool hasNoteOutput() = 0;
    virtual bool acceptsSysEx() = 0;
    virtual bool supportsMpe() = 0;
    virtual bool isMpeEnabled() { return false; }
    virtual bool supportsNoteExpressions() { return false; }
    virtual bool supportsViewDpiScaling() = 0;
    virtual bool requiresRealtimeProcessing() { return false; }
    virtual void setAudioInputBusActive(int32_t busIndex, bool active) = 0;
    virtual void setAudioOutputBusActive(int32_t busIndex, bool active) = 0;
    virtual base::core::String getProductName() = 0;
    virtual base::core::String getVendorName() = 0;
    virtual base::core::String getPluginId() = 0;
    virtual base::core::String getCategory() = 0;
    virtual base::core::String getVersion() = 0;
    // Any thread for formats whose latency report asks it on the reporting thread.
    virtual int32_t getLatency() = 0;
    // Attaches the format's native view to the state's audio context.
    virtual void createNativeAudioContext(PluginIOState& state) = 0;
    // activate sets the activation state to Active when the plug-in accepts, deactivate to
    // Inactive. A refusal throws.
    virtual void activate() = 0;
    virtual void deactivate() = 0;
    virtual void destroy() = 0;
    // Audio thread (inside the audio context's start, stop and reset commands).
    virtual void startProcessing() = 0;
    virtual void stopProcessing() = 0;
    virtual void reset() = 0;
    virtual int32_t getProgramCount() = 0;
    virtual base::core::String getProgramName(int32_t index) = 0;
    virtual int32_t getCurrentProgram() = 0;
    virtual void queueProgramChange(int32_t index, int32_t sampleOffset) = 0;
    virtual void setCurrentProgram(int32_t index) = 0;
    virtual base::core::String getCurrentParameterValueText(PluginParameterInfo& parameter) = 0;
    virtual base::core::String getParameterValueText(PluginParameterInfo& parameter,
                                                     double normalized) = 0;
    virtual double getParameterNormalizedValue(uint32_t id) = 0;
    virtual double getParameterNormalizedValueFromText(PluginParameterInfo& parameter,
                                                       const base::core::String& text) = 0;
    // Audio thread; only through the audio-thread entry.
    virtual int32_t process(uint32_t frameCount, bool firstFlag) = 0;
    // The key's name, or the null String when it has none.
    virtual base::core::String getKeyName(int32_t channel, int32_t key) = 0;
    // True for formats that name keys on all 16 MIDI channels (CLAP); others name channel 0.
    virtual bool namesKeysOnAllChannels() const { return false; }
    virtual void getRemoteControls(std::vector<RemoteControlsPage>& pages);
    virtual bool hasGui() = 0;
    virtual bool usesFloatingWindow() = 0;
    virtual bool canResizeGui() = 0;
    virtual bool adjustGuiSize(int32_t& width, int32_t& height) = 0;
    // Forwards to the editor window's title; nothing without a window.
    virtual void setWindowTitle(const base::core::String& title);
    virtual void setChannelPurpose(int32_t purpose) { channelPurpose = purpose; }
    virtual void setChannelColor(int32_t color) { channelColor = color; }
    virtual void setChannelIndex(int32_t index) { channelIndex = index; }
    virtual void setChannelName(const base::core::String& name) { channelName = name; }
    virtual void setChannelId(const base::core::String& id) { channelId = id; }
    virtual void updateHardwareChannelMapping(int32_t inputLeft, int32_t inputRight);
    virtual void destroyGui() = 0;
    virtual void hideGui() {}
    virtual void showGui() {}
    virtual bool onGuiKeyDown(int32_t character, int32_t virtualKey, int32_t modifiers) = 0;
    virtual bool onGuiKeyUp(int32_t character, int32_t virtualKey, int32_t modifiers) = 0;
    virtual void onEditorIdle() {}
    virtual bool wantsIdleTimer() const { return false; }
    virtual void loadPreset(const base::core::String& preset) = 0;
    virtual void savePreset(const base::core::String& preset) = 0;
    virtual void saveState(base::core::OutputStream& out) = 0;
    virtual void loadState(base::core::InputStream& in) = 0;
    virtual void setParameterMappingIndication(int32_t parameterId, bool mapped, int16_t red,
                                               int16_t green, int16_t blue,
                                               const base::core::String& label,
                                               const base::core::String& description);
    virtual void setParameterAutomationIndication(int32_t parameterId, int32_t automationState,
                                                  int16_t red, int16_t green, int16_t blue);
    virtual bool supportUndoDeltas(int32_t formatVersion);
    // A format that answers true to supportUndoDeltas must override both; the base ends the
    // process ("Illegal state: ...").
    virtual void askPluginToApplyRedoDelta(const void* delta, int32_t size, int32_t formatVersion);
    virtual void askPluginToApplyUndoDelta(const void* delta, int32_t size, int32_t formatVersion);
    virtual void setUndoName(const base::core::String&) {}
    virtual void setCanUndo(bool) {}
    virtual void setRedoName(const base::core::String&) {}
    virtual void setCanRedo(bool) {}
    virtual void invokeDebugAction(const base::core::String& action);
    virtual bool usesParameterIndexAsId() = 0;
    virtual base::core::SmartPtr<NotAutomatableParameterValues> getNotAutomatableParameterValues();
    virtual void getAudioInputBuses(std::vector<base::core::SmartPtr<PluginAudioBus>>& buses) = 0;
    virtual void getAudioOutputBuses(std::vector<base::core::SmartPtr<PluginAudioBus>>& buses) = 0;
    // Adds every parameter of the plug-in through addParameter.
    virtual void buildParameterList() = 0;
    // Refreshes one record through setParameterInfo.
    virtual void updateParameterInfo(PluginParameterInfo& parameter) = 0;
    virtual void sendVoiceInfo() {}
    // After the plug-in was reactivated by a restart (and at creation when it asked for one).
    virtual void onRestartProcessing() {}
    // Editor operations of the formats, driven by the editor window.
    // Asked before the plug-in creates an editor (embedded or floating): false refuses the open
    // (the format logs why) and nothing is created. The test format's editors need nothing.
    virtual bool canOpenEditor(bool /*floating*/) { return true; }
    virtual bool createGui() { return true; }
    virtual void setGuiScale(double scale) = 0;
    virtual bool getPluginSize(int32_t& width, int32_t& height) = 0;
    virtual bool attachGuiToWindow() = 0;
    // A plug-in that brings its own floating window creates it owned by that window.
    virtual bool createFloatingGui(int64_t ownerWindowHandle) = 0;
    virtual void suggestGuiTitle(const base::core::String& title) = 0;
    virtual bool resizePlugin(int32_t width, int32_t height) = 0;
    virtual void onWindowResized(int32_t, int32_t) {}
    virtual void setIsChannelSelected(bool selected) { channelSelected = selected; }
    virtual void setIsChannelVisible(bool visible) { channelVisible = visible; }
    virtual void setIsCursorChannel(bool cursor) { cursorChannel = cursor; }
    virtual bool hasGainAdjustmentMetering() { return false; }
    virtual bool miniCurveDisplayIsDynamic() { return false; }
    virtual bool hasMiniCurveDisplay() { return false; }
    virtual void setMiniCurveDisplayIsObserved(bool) {}
    virtual bool wantsPluginProjectLocation() { return false; }
    virtual void setPluginProjectLocation(const std::vector<ProjectLocationElement>&) {}
    virtual std::vector<MiniCurveDisplayCurve> renderMiniCurveDisplay();
    virtual void fetchMiniCurveDisplayData() {}

    // The plug-in's value of a parameter changed (main thread). VST 3 extends it.
    virtual void onParameterValueChanged(int32_t pluginIndex, uint32_t id, double value);
    virtual void onBeginEditParameter(int32_t pluginIndex);
    virtual void onEndEditParameter(int32_t pluginIndex);

    // ---- Life cycle (main thread) ------------------------------------------------------------

    // Reads the names from the plug-in and sets the vendor quirks.
    void initNamesAndQuirks();
    // After activation: handles a restart the plug-in asked for during set-up, builds the
    // parameter list, takes the sink, builds the IO state and clears the dirty flags.
    void finishCreation(PluginHostProxyHandler* handler);
    // After the creation reply was queued: notifications may leave from now on.
    void startNotifications();
    // Stops, closes the editor, deactivates and destroys the native plug-in; state ShutDown.
    // Closes the audio gate first (no audio command enters a shut-down instance); the caller
    // has waited for the audio threads inside (PluginHost::destroyPluginInstance).
    void shutDown();
    void closeWindow();
    // Loads a preset with the loading flags set; the plug-in's reports meanwhile are not taken
    // for user edits. Exceptions of the format go to the caller with the flags put back.
    void applyPreset(const base::core::String& preset);
    // Saves a preset; the plug-in's reports meanwhile are no user edits. Exceptions of the
    // format go to the caller with the flag put back.
    void savePresetWithStateTransfer(const base::core::String& preset);
    void setRealtime(bool realtime);
    void setChannelAccessFlags(int32_t flags);
    void setCapsLockState(bool isOn);

    // ---- Audio-thread admission (PluginInstanceAudio.cpp) ------------------------------------
    // The engine's audio commands reach the instance only through its audio gate: the audio
    // command server enters (PluginHost::admitPluginInstanceForAudio) before it touches the
    // instance, its IO state or its audio context, and leaves when the command is done. The
    // main thread closes the gate and waits for the audio threads inside before it changes or
    // frees what they use (a restart replaces the IO state and its audio context; destruction
    // frees the plug-in and the instance). The engine should have stopped the instance's audio
    // before either; the gate makes an engine that did not harmless. Closed until
    // finishCreation has built the IO state.

    // Any thread; lock-free, no allocation, no system call. True: admitted, and leaveAudio()
    // must follow when the command is done.
    bool tryEnterAudio() noexcept { return audioGate.tryEnter(); }
    void leaveAudio() noexcept { audioGate.leave(); }
    // Main thread: closes the gate and waits until no audio thread is inside, at most the audio
    // leave time-out. False when one is still inside then (the plug-in hangs in an audio call);
    // the gate stays closed.
    bool closeAudioGate();
    // Main thread: admits audio commands again.
    void openAudioGate() { audioGate.open(); }
    // Any thread; a snapshot.
    uint32_t getAudioThreadsInside() const { return audioGate.usersInside(); }
    // The longest wait of closeAudioGate in milliseconds (5000 unless set); answers the value
    // it replaces. Process-wide; tests shorten it.
    static int32_t setAudioLeaveTimeoutMillis(int32_t millis);
    static int32_t getAudioLeaveTimeoutMillis();

    // ---- Notifications -----------------------------------------------------------------------

    // The one path of every notification of the instance (main thread): dropped before the
    // sink exists and before startNotifications; stamped with the instance id; pending state
    // changes are queued ahead of it.
    void sendNotification(const base::core::SmartPtr<PluginHostNotification>& notification);
    // Any thread: the plug-in marked its state dirty.
    void modified();
    void sendDefineKeyNames();
    void sendDefineRemoteControls();
    void sendHasGainAdjustmentMetering();
    void sendHasMiniCurveDisplay();
    void sendMiniCurveDisplayIsDynamic();
    void sendWantsPluginProjectLocation();
    void sendSuggestRemoteControlsPage(int32_t pageId);

    // A snapshot of the parameter picture for replies and UpdateAllParametersNotification
    // (main thread). The plug-in's reports while it is taken are not user edits; the
    // undo-redo-pending set is emptied.
    base::core::SmartPtr<PluginInstanceState> captureState();

    // ---- State changes and restart (Any thread where stated) ---------------------------------

    // Any thread.
    void parameterValuesChanged(bool refreshModulatedValues);
    // Main thread.
    void applyParameterValuesChanged(bool refreshModulatedValues);
    // Any thread.
    void parameterListChanged(bool refreshModulatedValues);
    void parameterNameOrDefaultValueChanged();
    void ioBusesChanged();
    // Any thread; sets the flag on the calling thread.
    void latencyChanged();
    // The format classes mark bus names or bus activation on the reporting thread.
    void markStateChanged(uint32_t flags) { stateChangeFlags.set(flags); }
    // Main thread: turns the dirty flags into one notification or a restart request.
    void processStateChanges();
    void sendParametersNameOrDefaultValue();
    void requestRestartProcessing(bool skipFades);
    // Main thread, for ReadyToRestartProcessingRequest: restarts the plug-in and rebuilds what
    // changed. A failure of the plug-in still ends the cue (see the .cpp) and is rethrown.
    void readyToRestartProcessing(bool& parametersRebuilt);

    // ---- Parameters and gestures -------------------------------------------------------------

    // Main thread (the formats' buildParameterList).
    void addParameter(const base::core::SmartPtr<PluginParameterInfo>& parameter);
    void rebuildParameterList();
    void setParameterInfo(PluginParameterInfo& parameter, const base::core::String& name,
                          const base::core::String& shortName, const base::core::String& category,
                          const base::core::String& units, bool readOnly, bool automatable,
                          bool toggle, bool stepped, int32_t minValue, int32_t maxValue,
                          double defaultValue, double originValue,
                          const std::vector<base::core::String>& valueNames);
    // The plug-in's value brought into 0..1 (misbehaviour reported once otherwise).
    double getCheckedNormalizedValue(uint32_t id);
    // Any thread.
    void pluginChangedNormalizedValue(int32_t pluginIndex, uint32_t id, double value);
    void pluginBeginEditParameter(int32_t pluginIndex, uint32_t id);
    void pluginEndEditParameter(int32_t pluginIndex, uint32_t id);
    void clearParameterReferences(int32_t pluginIndex, bool clearModulations,
                                  bool clearAutomations);
    void requestTransportAction(TransportActionRequestType action);
    // Main thread (parameter requests of the engine).
    void parameterIsModulated(uint32_t id, double value);
    void parameterNoLongerModulated(uint32_t id);
    void setLastKnownValue(uint32_t id, double value) { lastKnownValues[id] = value; }

    // The record with that id (by plug-in index for formats that use the index as id), or null.
    PluginParameterInfo* findParameterById(uint32_t id);
    PluginParameterInfo* findParameterByPluginIndex(int32_t pluginIndex) const;
    const std::vector<base::core::SmartPtr<PluginParameterInfo>>& getParameters() const
    {
        return parameters;
    }

    // ---- Misbehaviour ------------------------------------------------------------------------

    // Any thread: logs the report and tells the engine once per kind.
    void reportMisbehaviour(MisbehaviourOnceFlag& onceFlag, const base::core::String& message,
                            bool force = false);
    // Main thread: sends the reports that other threads queued.
    void sendQueuedMisbehaviours();

    // ---- Audio-thread entry and host-channel values (PluginInstanceAudio.cpp) ----------------

    static constexpr int32_t HOST_CHANNEL_PARAMETER_COUNT = 12;  // 0..3 fixed, 4..11 sends
    static constexpr int32_t MAX_HOST_SENDS = 8;
    // Audio thread, through the context's process command: the debug hooks, the host-channel
    // events of list A (when channel access bit 2 is set; an index above 11 or a send count
    // outside 0..8 is skipped), then the format's process. No allocation, no lock.
    int32_t processAudio(PluginAudioContext& context, uint32_t frameCount, bool firstFlag);
    // Audio thread: the context's start, stop and reset commands around the format's calls.
    void audioStartProcessing(PluginAudioContext& context);
    void audioStopProcessing(PluginAudioContext& context);
    // Nothing unless the instance is active or processing.
    void audioReset(PluginAudioContext& context);
    // Audio thread: stores a pending value (atomic); out-of-range input is ignored.
    virtual void setHostParameterValue(uint32_t index, double value);
    virtual void setHostSendCount(int32_t count);
    // Main thread: hands the pending host-channel values to the apply operations (see .cpp).
    void applyPendingHostParameters();
    virtual void applyHostParameterValue(uint32_t index, double value);
    virtual void applyHostSendCount(int32_t count);
    double getAppliedHostParameterValue(uint32_t index) const
    {
        return index < HOST_CHANNEL_PARAMETER_COUNT ? appliedHostParameterValues[index] : 0.0;
    }
    int32_t getAppliedHostSendCount() const { return appliedHostSendCount; }
    // Any thread: the send count the audio thread last delivered.
    int32_t getReceivedHostSendCount() const { return pendingHostSendCount.load(); }
    // Any thread: whether the caller is the thread inside the instance's start, stop, reset or
    // process call now.
    bool isOnAudioThread() const;

    // ---- Host-channel controls moved by the plug-in (PluginInstanceHostChannel.cpp) --------
    // Any thread (the plug-in's calls): each sends its notification on the main thread, posting
    // itself from other threads (skipped once the instance is shut down). Host parameter ids
    // are the host-channel indexes 0..11.
    void beginEditHostParameter(int32_t hostParameterId);
    void updateHostParameter(int32_t hostParameterId, double value);
    void endEditHostParameter(int32_t hostParameterId);
    void selectMixerChannel();
    // Main thread, every 40 ms tick for instances whose notifications have started.
    virtual void onIdle();

    // ---- Logging (any thread) ----------------------------------------------------------------

    void logError(const base::core::String& message) const;
    void log(base::core::LogSeverity severity, const base::core::String& message) const;
    void logInfo(const base::core::String& message) const;

    // ---- Accessors ---------------------------------------------------------------------------

    int32_t getInstanceId() const { return instanceId; }
    PluginHost* getHost() const { return host; }
    const base::core::SmartPtr<Plugin>& getPlugin() const { return plugin; }
    // Any thread.
    ActivationState getActivationState() const { return activationState.load(); }
    bool isShuttingDown() const { return shuttingDown.load(); }
    bool hasNotificationsStarted() const { return notificationsStarted.load(); }
    bool isLoadingPreset() const { return loadingPreset.load(); }
    bool isStateTransferInProgress() const { return stateTransferInProgress.load(); }
    // Main thread, for instance creation: the plug-in's reports while the host moves its whole
    // state are no user edits.
    void setStateTransferInProgress(bool transferring) { stateTransferInProgress.store(transferring); }
    // Main thread, before the first activation: the realtime mode asked for becomes the one in
    // effect.
    void applyRequestedRealtime() { appliedRealtime = requestedRealtime; }
    bool isInStateChangeProcessing() const { return inStateChangeProcessing.load(); }
    bool isRestartCued() const { return restartCued; }
    bool isParameterListValid() const { return parameterListValid; }
    bool getRequestedRealtime() const { return requestedRealtime; }
    bool getAppliedRealtime() const { return appliedRealtime; }
    // Read and cleared by the ReadyToRestartProcessingReply.
    bool takeRealtimeChangePending();
    const base::core::SmartPtr<PluginIOState>& getIOState() const { return ioState; }
    int64_t getBlockDurationNanos() const { return blockDurationNanos; }
    int32_t getBlockSize() const { return blockSize; }
    const base::core::String& getLogCategory() const { return logCategory; }
    int32_t getChannelAccessFlags() const { return channelAccessFlags.load(); }
    const base::core::String& getChannelName() const { return channelName; }
    const base::core::String& getChannelId() const { return channelId; }
    int32_t getChannelColor() const { return channelColor; }
    int32_t getChannelIndex() const { return channelIndex; }
    int32_t getChannelPurpose() const { return channelPurpose; }
    bool isChannelSelected() const { return channelSelected; }
    bool isChannelVisible() const { return channelVisible; }
    bool isCursorChannel() const { return cursorChannel; }
    const StateChangeFlags& getStateChangeFlags() const { return stateChangeFlags; }

    // Text from bytes a plug-in gave (names inside presets): UTF-8, else Latin-1, else empty.
    static base::core::String decodePluginText(const void* bytes, int32_t length);

    // ---- Parameter context menus (PluginInstanceContextMenu.cpp) ----------------------------
    // The engine's part of a parameter's context menu inside the plug-in's editor. The format
    // code turns the plug-in's calls into these; ids are the parameter ids of findParameterById.

    // Main thread. Sends CreateParameterContextMenuNotification (which leaves at once) and
    // waits, running no events and at most PluginHost::CONTEXT_MENU_TIMEOUT_MILLIS, for the
    // engine's CreatedContextMenuRequest, which the request reader hands over through
    // PluginHost::deliverContextMenu. Null when the parameter is unknown, when the notification
    // could not leave (no sink, notifications not started, shut down), when the engine sent no
    // menu or did not answer in time (a late answer is dropped, never taken for a later menu).
    base::core::SmartPtr<ContextMenuInfo> requestParameterContextMenu(uint32_t parameterId);
    // Main thread. The plug-in chose an engine entry: InvokeParameterMenuItemActionNotification
    // with the entry's id. Nothing once shut down or for an unknown parameter.
    void invokeParameterMenuItemAction(uint32_t parameterId, int32_t actionId);
    // Main thread. Asks the engine to show its menu at (x, y), a point of the editor's client
    // area: ShowParameterContextMenuNotification with the point in screen pixels. False when
    // the parameter is unknown, the instance has no editor window or nothing could be sent.
    bool showParameterContextMenu(uint32_t parameterId, int32_t x, int32_t y);
    // Main thread. The screen position of the editor window's client area (its top-left
    // content pixel, not the outer frame); false when the instance has no editor window.
    virtual bool getEditorClientScreenOrigin(int32_t& x, int32_t& y);

    // ---- Undo (main thread) -----------------------------------------------------------------
    // The instance's undo history (pluginhost/lib/undo/). The undoHistory* hooks are the only
    // places where the instance's state changes, gestures, value changes and preset loads reach
    // the history; the parameter requests of the engine use them too. Without a history they do
    // nothing.
    virtual bool hasUndoHistory() const;
    virtual void undoHistoryNoteStateChange();
    virtual void undoHistoryRecordParameterChange(uint32_t id, double newValue, double oldValue);
    virtual void undoHistoryBeginEditGesture();
    virtual void undoHistoryEndEditGesture();
    virtual void undoHistorySetRestoring(bool restoring);
    virtual bool undoHistoryIsRestoring() const;
    // After a preset load: the plug-in is in no recorded state.
    virtual void undoHistoryForgetCurrentState();
    // Moves the plug-in to a state of its history; throws IOException with the error text.
    virtual void undoHistoryRestoreState(int32_t stateId);

    // Opens (or creates) the history file; without success the instance runs without undo.
    void initUndoHistory(const base::core::String& nativePath);
    // At creation: state changes the plug-in reports before this system time (milliseconds)
    // are not noted as undo steps.
    void setUndoQuietUntil(int64_t millis) { undoQuietUntil = millis; }
    // At creation: brings the plug-in to a state of its history; false when that failed.
    bool recoverFromUndoHistory(int32_t stateId);
    // The engine's undo and redo: false with error set on failure.
    bool restoreUndoState(int32_t stateId, base::core::String& error);
    // An undone or redone parameter value: remembered and told to the engine.
    void setParameterValueForUndoOrRedo(int32_t parameterId, double value);
    // Throws IOException unless the plug-in applies deltas of that format version.
    void checkUndoDeltaSupport(int32_t formatVersion);
    bool hasPersistentUndoDeltas() const { return undoDeltasPersistent; }
    // The history's timing (ends quiet changes, closes the idle file); the idle timer calls it.
    void undoHistoryOnIdle();
    PluginUndoHistory* getUndoHistory() const { return undoHistory.get(); }

    // ---- Undo of a plug-in that takes part in the host's undo (CLAP host undo) -------------
    // The plug-in's own undo steps. They may be called on any thread; off the main thread they
    // only report the misuse (once per kind) and do nothing else.
    void beginLongRunningUndoChange();
    void cancelLongRunningUndoChange();
    // A delta is used when pointer and size are non-zero and the plug-in declared deltas of a
    // format it can apply; otherwise the change is recorded as a complete state.
    void undoableChangeMade(const base::core::String& name, const void* delta, size_t deltaSize,
                            bool deltaCanUndo);
    void requestUndo();
    void requestRedo();
    // Main thread only (it queues a notification).
    void setWantsUndoContextUpdates(bool wants);
    bool isLongRunningUndoChangeOpen() const { return longRunningUndoChangeOpen; }
    bool getWantsUndoContextUpdates() const { return wantsUndoContextUpdates; }

protected:
    // Notes a state change in the history unless the plug-in keeps its own undo or the quiet
    // time after the history was opened has not passed.
    void noteUndoStateChange();

    // Runs work on the main thread: at once when called there, else posted with a reference
    // to the instance; posted work is skipped once the instance is shut down unless
    // evenWhenShutDown.
    void runOnMainThread(std::function<void()> work, bool evenWhenShutDown = false);
    bool isOnMainThread() const;
    // canOpenEditor of a format whose editors only embed into the host's X11 window (VST 2,
    // VST 3): false for a floating editor; without the host's X11 display false, with
    // "<formatName>: the editor needs an X11 display; none is open" logged.
    bool canOpenEmbeddedX11Editor(bool floating, const char* formatName);
    // The host's trace flag (debug actions "enable-tracing" / "disable-tracing").
    bool isTracing() const;
    void setHostTracing(bool on);
    // A trace line under the host's category (below the logger's threshold: never written).
    void trace(const char* message) const;
    // The debug switches of every audio-thread call into the plug-in ("simulate-audio-crash"
    // aborts the process, "simulate-audio-hang" stalls the calling thread once for 60 s).
    void runAudioDebugHooks();
    // The sink's queue: one notification, and the removal of the instance's queued value
    // updates that a full update or a restart makes stale.
    void queueOnHandler(const base::core::SmartPtr<PluginHostNotification>& notification);
    void removeQueuedParameterUpdatesOnHandler();

    // ---- Identity and links ----
    PluginHost* const host;
    const int32_t instanceId;
    base::core::SmartPtr<Plugin> plugin;
    PluginHostProxyHandler* proxyHandler = nullptr;
    base::core::String productName;
    base::core::String vendorName;
    base::core::String logCategory;

    // ---- Creation values ----
    const int32_t sampleRate;
    const int32_t blockSize;
    const int64_t blockDurationNanos;
    const int32_t initialChannelPurpose;
    const base::core::String creationTextA;
    const base::core::String creationTextB;

    // ---- Life cycle ----
    std::atomic<ActivationState> activationState{Inactive};
    // The thread inside a start, stop, reset or process call; 0 when none.
    std::atomic<uint32_t> audioThreadId{0};
    // The way in for audio commands (see tryEnterAudio); closed until finishCreation.
    AudioUseGate audioGate;
    std::atomic<bool> notificationsStarted{false};
    std::atomic<bool> stateTransferInProgress{false};
    std::atomic<bool> loadingPreset{false};
    std::atomic<bool> shuttingDown{false};
    bool restartCued = false;
    std::atomic<bool> inStateChangeProcessing{false};
    bool requestedRealtime;
    bool appliedRealtime;
    bool realtimeChangePending = false;

    // ---- IO and audio ----
    base::core::SmartPtr<PluginIOState> ioState;
    // The latency of ioState for latency reports on other threads; kNoIOStateLatency without
    // an IO state.
    static constexpr int64_t kNoIOStateLatency = INT64_MIN;
    std::atomic<int64_t> ioStateLatency{kNoIOStateLatency};
    PluginAudioContext* currentAudioContext = nullptr;
    PluginNativeAudioContext* currentNativeAudioContext = nullptr;

    // ---- Parameters ----
    std::vector<base::core::SmartPtr<PluginParameterInfo>> parameters;
    std::unordered_map<uint32_t, PluginParameterInfo*> parametersById;
    std::vector<PluginParameterInfo*> parametersByPluginIndex;
    bool parameterListValid = false;
    std::unordered_set<uint32_t> modulatedParameterIds;
    std::unordered_map<uint32_t, double> lastKnownValues;
    std::unordered_set<uint32_t> undoUpdatedParameterIds;

    // ---- State changes ----
    StateChangeFlags stateChangeFlags;
    int32_t noOpRestartCount = 0;
    int64_t noOpRestartStartTime = 0;

    // ---- Misbehaviour ----
    MisbehaviourOnceFlag invalidNormalizedValueReported;
    MisbehaviourOnceFlag editWhileLoadingPresetReported;
    MisbehaviourOnceFlag nestedBeginEditReported;
    MisbehaviourOnceFlag endEditWithoutBeginReported;
    // Also makes the instance ignore later latency and bus reports.
    MisbehaviourOnceFlag unchangedRestartsReported;
    std::vector<base::core::String> heldMisbehaviours;
    std::vector<base::core::String> queuedMisbehaviours;
    base::core::Mutex misbehaviourMutex;

    // ---- Vendor quirks ----
    std::atomic<bool> ignoreUnchangedLatencyReports{false};
    std::atomic<bool> acquaQuirk{false};

    // ---- Host-channel values (written by the audio thread, applied by the main thread) ----
    std::atomic<uint64_t> pendingHostParameterValues[HOST_CHANNEL_PARAMETER_COUNT] = {};
    std::atomic<int32_t> pendingHostSendCount{0};
    double appliedHostParameterValues[HOST_CHANNEL_PARAMETER_COUNT] = {};
    int32_t appliedHostSendCount = 0;

    // ---- Debug switches ----
    std::atomic<bool> simulateAudioCrash{false};
    std::atomic<bool> simulateAudioHang{false};
    std::atomic<bool> simulateMissingBeginEndEdit{false};
    std::atomic<bool> simulateMixerControl{false};
    bool reverseParameters = false;
    int32_t droppedFirstParameterCount = 0;

    // ---- Channel context ----
    base::core::String channelName;
    int32_t channelColor = -1;
    int32_t channelIndex = -1;
    base::core::String channelId;
    int32_t channelPurpose = 0;
    bool channelSelected = false;
    bool channelVisible = false;
    bool cursorChannel = false;
    std::atomic<int32_t> channelAccessFlags{0};

    // ---- Editor window ----
public:
    // (PluginInstanceWindow.cpp; main thread.) The embedded editor's host window: opened for
    // OpenGUIRequest when the editor does not bring a floating window of its own, then fed with
    // the window's events, which become notifications (moves, sizes, raising).
    void openWindow(int64_t ownerWindow, const base::core::String& title, bool isPositionKnown,
                    int32_t x, int32_t y, bool isSizeKnown, int32_t width, int32_t height,
                    double displayScalingFactor, int32_t displayX, int32_t displayY,
                    int32_t displayWidth, int32_t displayHeight);
    // OpenGUIRequest for an editor with a floating window of its own, owned by ownerWindow.
    void openFloatingGui(int64_t ownerWindow, const base::core::String& title);
    void windowMoved(int32_t x, int32_t y);
    void windowSized(int32_t width, int32_t height);
    void windowRaisedByUser();
    // ShowGUIRequest and HideGUIRequest: only a window that is hidden is shown, and the reverse.
    void showWindow();
    void hideWindow();
    // The plug-in asks to show its editor again.
    void showGuiOnPluginRequest();
    PluginWindow* getWindow() const { return window.get(); }
    // Any thread (the audio thread's process result): whether the editor window exists.
    bool hasEditorWindow() const { return editorWindowExists.load(std::memory_order_relaxed); }
    bool isWindowHidden() const { return windowHidden; }
    bool isFloatingGuiOpen() const { return floatingGuiOpen; }
    virtual bool getGuiResizeHints(bool& preserveAspectRatio, int32_t& aspectWidth,
                                   int32_t& aspectHeight);

protected:
    // For the formats' destroyGui: deletes the window (nothing without one).
    void deleteWindow();
    // For resizes the plug-in asks for: the window takes (width, height) with pluginResizingWindow
    // set, so the size is reported as not made by the user and not passed back to the editor.
    void resizeWindowForPlugin(int32_t width, int32_t height);

    struct PluginWindowDeleter {
        void operator()(PluginWindow* window) const;
    };
    std::unique_ptr<PluginWindow, PluginWindowDeleter> window;
    std::atomic<bool> editorWindowExists{false};
    bool windowHidden = false;
    bool floatingGuiOpen = false;
    bool hostShowingWindow = false;
    bool pluginResizingWindow = false;

    // ---- Undo ----
    bool undoIntegration = false;
    bool wantsUndoContextUpdates = false;
    // System time in ms until which state changes are not noted; 0 when unset.
    int64_t undoQuietUntil = 0;
    base::core::SmartPtr<PluginUndoHistory> undoHistory;
    bool undoDeltas = false;
    int32_t undoDeltaFormatVersion = 0;
    bool undoDeltasPersistent = false;
    bool longRunningUndoChangeOpen = false;
    MisbehaviourOnceFlag undoWrongThreadReported;
    MisbehaviourOnceFlag undoChangeWhileRestoringReported;
    MisbehaviourOnceFlag undoBeginCancelMisuseReported;
    MisbehaviourOnceFlag undoDeltaWithoutIntegrationReported;
    MisbehaviourOnceFlag undoDeltaWithoutSupportReported;
    MisbehaviourOnceFlag undoDeltaVersionReported;
    // The history reads the parameter picture and sets the quiet time after a restore.
    friend class PluginUndoHistory;

private:
    void doParameterListChanged(bool refreshModulatedValues);
    void doParameterNameOrDefaultValueChanged();
    void doIoBusesChanged();
    void processBusNameChange();
    void enterParameter(PluginParameterInfo* parameter);
    void setIOState(const base::core::SmartPtr<PluginIOState>& state);
    void noteRestartOutcome(const PluginIOState& oldState, const PluginIOState& newState,
                            bool parametersRebuilt);
};
