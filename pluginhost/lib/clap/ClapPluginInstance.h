#pragma once

// ClapPluginInstance: the PluginInstance of a CLAP plug-in. It owns the plug-in's clap_plugin
// object, offers the plug-in the clap_host record (embedded, so its address is stable for the
// instance's life; host_data points back at the instance) and turns the format-independent life
// cycle into the published CLAP calls.
//
// The class is large, so its definition is split by concern into files named after it:
//   ClapPluginInstance.cpp              creation, extension cache, note dialect, activation,
//                                       bus activation, audio ports, voice info, destruction
//   ClapPluginInstanceProcess.cpp       processing, events, the native audio context
//   ClapPluginInstanceState.cpp         the state container, presets
//   ClapPluginInstanceThreadPool.cpp    the thread pool offered to the plug-in
//   ClapPluginInstanceHost.cpp          clap_host's own functions, the host extension table,
//                                       the small host extensions, timers and descriptor watches
//   ClapPluginInstanceParameters.cpp    parameters
//   ClapPluginInstanceGui.cpp           the editor
//   ClapPluginInstanceNotes.cpp         note names, remote controls, track and voice info
//   ClapPluginInstanceUndo.cpp          the plug-in's own undo (deltas and context)
//   ClapPluginInstanceContextMenu.cpp   context menus
//   ClapPluginInstanceDisplay.cpp       mini curve display, metering, project location
//
// Ownership: counted; created only by ClapPlugin::createInstance, which runs create() and
// releases the half-made object when create() throws.
//
// Threads: the PluginHost main thread unless a member says otherwise. Host callbacks may come
// on any thread; each says which it accepts. Every call into the plug-in's code goes through
// the noexcept boundary of ClapCallBoundary.h or is one of the calls whose escaping exception
// ends the process (the life-cycle calls below): no exception unwinds through plug-in frames.

#include <array>
#include <atomic>
#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "base/core/Semaphore.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "base/core/ThreadPool.h"
#include "clap/ClapCallBoundary.h"
#include "clap/ClapParamRecord.h"
#include "clap/abi/All.h"
#include "host/CountedThreadPool.h"
#include "plugin/MisbehaviourOnceFlag.h"
#include "plugin/PluginInstance.h"

class ClapEventBuffers;
struct PluginAudioEvent;
class ClapPlugin;

class ClapPluginInstance : public PluginInstance
{
public:
    static constexpr int32_t kMaxAudioPortsPerDirection = 128;

    // Main thread. Fills the clap_host record; the plug-in is created by create().
    ClapPluginInstance(PluginHost* host, ClapPlugin* clapModule, int32_t instanceId,
                       const base::core::SmartPtr<Plugin>& plugin, const base::core::String& pluginId,
                       int32_t sampleRate, int32_t blockSize, bool realtime, int32_t channelPurpose,
                       const base::core::String& creationTextA,
                       const base::core::String& creationTextB);
    ~ClapPluginInstance() override;

    // ==== Life cycle, extension cache, audio ports (ClapPluginInstance.cpp) ====================

    // Audio ports listed per direction at most (a port count beyond is read up to it).
    static constexpr uint32_t kMaxListedAudioPorts = 1024;
    // Channels listed per direction at most (as many as an audio context takes).
    static constexpr int32_t kMaxListedAudioChannels = 1024;

    // Second stage of construction: create_plugin, init, the extension cache, names and
    // quirks, the note dialect. Throws PluginException.
    void create();
    // Fills the extension cache once; any thread (the first complete run fills it).
    void queryExtensions();
    void chooseNoteDialect();
    void enumerateAudioPorts(std::vector<base::core::SmartPtr<PluginAudioBus>>& buses, bool isInput);

    bool isPluginCreated() const override { return clapPlugin != nullptr; }
    void getPluginKinds(std::vector<int32_t>& kinds) override;
    bool hasNoteInput() override { return hasNoteInputPorts; }
    bool hasNoteOutput() override { return hasNoteOutputPorts; }
    bool acceptsSysEx() override { return hasNoteInputPorts; }
    bool supportsMpe() override { return noteDialect == CLAP_NOTE_DIALECT_MIDI_MPE; }
    bool isMpeEnabled() override { return noteDialect == CLAP_NOTE_DIALECT_MIDI_MPE; }
    bool supportsNoteExpressions() override { return noteDialect == CLAP_NOTE_DIALECT_CLAP; }
    bool supportsViewDpiScaling() override { return true; }
    void setAudioInputBusActive(int32_t busIndex, bool active) override;
    void setAudioOutputBusActive(int32_t busIndex, bool active) override;
    base::core::String getProductName() override;
    base::core::String getVendorName() override;
    base::core::String getPluginId() override;
    base::core::String getCategory() override { return base::core::String(""); }
    base::core::String getVersion() override;
    int32_t getLatency() override;
    void activate() override;
    void deactivate() override;
    void destroy() override;
    int32_t getProgramCount() override { return 0; }
    base::core::String getProgramName(int32_t) override { return base::core::String(""); }
    int32_t getCurrentProgram() override { return 0; }
    void queueProgramChange(int32_t, int32_t) override {}
    void setCurrentProgram(int32_t) override {}
    bool onGuiKeyDown(int32_t, int32_t, int32_t) override { return false; }
    bool onGuiKeyUp(int32_t, int32_t, int32_t) override { return false; }
    bool wantsIdleTimer() const override { return true; }
    void getAudioInputBuses(std::vector<base::core::SmartPtr<PluginAudioBus>>& buses) override;
    void getAudioOutputBuses(std::vector<base::core::SmartPtr<PluginAudioBus>>& buses) override;
    void sendVoiceInfo() override;

    const clap_plugin* getClapPlugin() const { return clapPlugin; }
    const clap_host* getClapHost() const { return &clapHost; }
    ClapPlugin* getClapModule() const { return clapModule; }
    uint32_t getNoteDialect() const { return noteDialect; }
    // The instance behind a clap_host the plug-in hands back; null for a foreign or null record.
    static ClapPluginInstance* fromHost(const clap_host* host);
    // The one boundary of the host callbacks a plug-in calls: finds the instance behind host and
    // runs work on it; nothing escapes into the plug-in's frames. A foreign record, or anything
    // thrown, answers fallback.
    template <typename Result, typename Work>
    static Result hostCallback(const clap_host* host, Result fallback, Work&& work) noexcept
    {
        try {
            ClapPluginInstance* instance = fromHost(host);
            return instance != nullptr ? work(*instance) : fallback;
        } catch (...) {
            return fallback;
        }
    }
    template <typename Work>
    static void hostCallbackVoid(const clap_host* host, Work&& work) noexcept
    {
        try {
            if (ClapPluginInstance* instance = fromHost(host))
                work(*instance);
        } catch (...) {
        }
    }

    // ==== Processing and events (ClapPluginInstanceProcess.cpp) =================================
    //
    // One block: the slot's list A (notes, MIDI, SysEx, expressions) and list C (parameter
    // values and modulations) become CLAP input events in the slot's ClapEventBuffers, the
    // transport block becomes the CLAP transport, the plug-in processes the slot's channels in
    // place (ClapNativeAudioContext), and its output events become list B records.
    //
    // Audio-thread rules for start, stop, reset and process (called only through the
    // PluginInstance audio-thread entry, on the thread serving the instance's audio context):
    // no heap allocation once the slot's buffers have grown to the blocks they carry, no lock
    // another thread may hold, no system call. The one exception is the first report of a kind
    // of misbehaviour (once per instance): it logs and queues its text for the main thread.

    // Main thread: a ClapNativeAudioContext installed in the state's audio context (none when
    // the state has no audio context).
    void createNativeAudioContext(PluginIOState& state) override;
    void startProcessing() override;
    void stopProcessing() override;
    void reset() override;
    // frameCount frames, at most the audio context's maximum; the result for the engine.
    int32_t process(uint32_t frameCount, bool firstFlag) override;

    // ---- end of processing ----

    // ==== State container and presets (ClapPluginInstanceState.cpp) =============================

    // The state container (preset files, undo snapshots, the state conversion tools):
    //   "clap" (4 bytes as they stand), the plug-in id as a stream String, then the plug-in's
    //   own bytes up to the end of the stream (no length, no checksum).
    // Main thread. Both throw IOException (and the stream's exceptions, EOSException for a
    // stream that ends inside the magic); a foreign or damaged container is refused before the
    // plug-in sees any of it.
    void readStateContainer(base::core::InputStream& in);
    void writeStateContainer(base::core::OutputStream& out);

    // A reference ending in ".clap-preset" is a container file; anything else goes to the
    // plug-in's preset-load extension as location, line feed, load key. Main thread.
    void loadPreset(const base::core::String& preset) override;
    // Writes the container to a temporary file beside path and puts it in place only when the
    // whole save worked: a failed save leaves an existing preset as it was. Main thread.
    void savePreset(const base::core::String& preset) override;
    void saveState(base::core::OutputStream& out) override;
    void loadState(base::core::InputStream& in) override;

    // ---- end of state ----

    // ==== Thread pool (ClapPluginInstanceThreadPool.cpp) ========================================

    // Parallel runs one process call may start on the ring before further requests run inline.
    static constexpr int32_t kThreadPoolRingSize = 16;
    // request_exec of "clap.thread-pool": runs the plug-in's tasks 0 .. taskCount - 1 on the
    // host's plug-in thread pool with the calling thread taking part; returns when all are done.
    // Any thread may call it; only the instance's current audio thread is served (false and a
    // report otherwise, so the plug-in runs its tasks itself).
    static bool clapThreadPoolRequestExec(const clap_host* host, uint32_t taskCount);
    // One task: the plug-in's exec with the index. Pool threads and the audio thread.
    void threadPoolExec(int32_t index);
    // Audio thread, at the start of every process call: the ring is used from its start again.
    void resetThreadPoolRequests() { requestExecCount = 0; }

    // ---- end of thread pool ----

    // ==== Host record and host extensions (ClapPluginInstanceHost.cpp) ==========================

    // get_extension of clap_host: the table of a host extension, or null. Any thread.
    static const void* getHostExtension(const clap_host* host, const char* id);
    static void clapRestartPlugin(const clap_host* host);
    static void clapRequestProcess(const clap_host* host);
    static void clapRequestCallback(const clap_host* host);
    // Each concern's own host extensions (its file), asked by getHostExtension: the table for
    // an id, or null when the id is not one of that concern's.
    static const void* threadPoolHostExtension(const char* id);

    // Any thread: true on the main thread; otherwise reports "Plugin called <name>() on the
    // wrong thread, ..." (every time) and answers false.
    bool checkMainThread(const char* name);
    // The same, reported once per instance with onceFlag (callbacks a plug-in may call often).
    bool checkMainThread(const char* name, MisbehaviourOnceFlag& onceFlag);
    // The last ERROR or FATAL text the plug-in logged on the main thread (null when none).
    // Main thread.
    const base::core::String& getLastErrorText() const { return lastErrorText; }
    void clearLastErrorText() { lastErrorText = base::core::String(); }

    // Plug-in timers and descriptor watches live at most this many per instance: a plug-in
    // that registers without end is refused instead of growing the main loop without bound.
    static constexpr size_t kMaxTimers = 256;
    static constexpr size_t kMaxFdWatches = 256;
    // The shortest timer period a plug-in gets (milliseconds): shorter asks are raised to it,
    // so no plug-in keeps the main thread busy with its timers alone.
    static constexpr uint32_t kMinTimerPeriodMillis = 5;

    // Any thread: the calling thread is the instance's current audio thread.
    bool isCurrentAudioThread() const;

    // The work of the host extensions' callbacks, called by their tables with the instance
    // the plug-in's clap_host names. Threads as the callbacks: log, latency and the rescan from
    // any thread; scratch access on the audio thread; the rest on the main thread (checked,
    // reported and refused elsewhere).
    void hostLog(int32_t severity, const char* message);
    void hostLatencyChanged();
    uint32_t hostNotePortsSupportedDialects();
    void hostNotePortsRescan();
    bool hostScratchReserve(uint32_t size);
    void* hostScratchAccess();
    bool hostRegisterTimer(uint32_t periodMillis, clap_id* timerId);
    bool hostUnregisterTimer(clap_id timerId);
    bool hostRegisterFd(int fd, uint32_t flags);
    bool hostModifyFd(int fd, uint32_t flags);
    bool hostUnregisterFd(int fd);
    // Main thread: removes every timer and descriptor watch of the plug-in from the main loop.
    void unregisterTimersAndDescriptors();
    // Main thread: the plug-in's on_fd is called in the next turn of the main loop for the
    // descriptor fd (every registered one for -1) as if it were ready for what it was registered
    // for (PluginHost::serveSocketWatch: non-blocking sockets only). Asked for right after a
    // registration and after each call into the editor: a toolkit's synchronous Xlib calls read
    // events into its own queue, where the descriptor no longer shows them. Not asked from
    // inside on_fd.
    void serveFdsSoon(int fd = -1);

    // ---- end of host ----

    // ==== Parameters (ClapPluginInstanceParameters.cpp) =========================================

    base::core::String getCurrentParameterValueText(PluginParameterInfo& parameter) override;
    base::core::String getParameterValueText(PluginParameterInfo& parameter, double normalized) override;
    double getParameterNormalizedValue(uint32_t id) override;
    double getParameterNormalizedValueFromText(PluginParameterInfo& parameter,
                                               const base::core::String& text) override;
    bool usesParameterIndexAsId() override { return false; }
    void buildParameterList() override;
    void updateParameterInfo(PluginParameterInfo& parameter) override;
    void setParameterMappingIndication(int32_t parameterId, bool mapped, int16_t red, int16_t green,
                                       int16_t blue, const base::core::String& label,
                                       const base::core::String& description) override;
    void setParameterAutomationIndication(int32_t parameterId, int32_t automationState, int16_t red,
                                          int16_t green, int16_t blue) override;
    // The host tables "clap.params", "clap.params-origin/1" and "clap.param-hovered/1", or null.
    static const void* parametersHostExtension(const char* id);
    // Their callbacks; any thread. Each finds its instance with fromHost and ignores a foreign
    // record; main-thread work is done at once on the main thread and posted from others.
    static void clapParamsRescan(const clap_host* host, uint32_t flags) noexcept;
    static void clapParamsClear(const clap_host* host, clap_id id, uint32_t flags) noexcept;
    static void clapParamsRequestFlush(const clap_host* host) noexcept;
    static void clapParamsOriginChanged(const clap_host* host) noexcept;
    static void clapParamHoveredUpdate(const clap_host* host, clap_id id) noexcept;
    // What the instance keeps of a plug-in parameter's clap_param_info (ClapParamRecord.h).
    using ClapParamRecord = ::ClapParamRecord;
    // The record of a parameter index from the last scan (main thread), or null.
    const ClapParamRecord* getClapParamRecord(int32_t pluginIndex) const;
    // The record the audio thread converts events with (audio thread while processing), or null:
    // those of the last scan as they were at the last activation.
    const ClapParamRecord* getProcessParamRecord(int32_t pluginIndex) const;

    // ---- end of parameters ----

    // ==== Editor (ClapPluginInstanceGui.cpp) ====================================================
    // The editor through the plug-in's "clap.gui" with the window API "x11": embedded in the
    // host's PluginWindow (the X11 window id is the parent) or floating, transient for the
    // engine's window. A usable editor has every function of the extension except set_parent and
    // set_transient, which are called only when present. Main thread, except the host callbacks.

    bool hasGui() override;
    bool usesFloatingWindow() override;
    bool canResizeGui() override;
    bool adjustGuiSize(int32_t& width, int32_t& height) override;
    bool getGuiResizeHints(bool& preserveAspectRatio, int32_t& aspectWidth,
                           int32_t& aspectHeight) override;
    void destroyGui() override;
    void hideGui() override;
    void showGui() override;
    // The window API "x11" for the kind (is_api_supported, asked once), and an X server: some
    // editors connect inside gui.create and crash there without one. Without a display the
    // open is refused with an error line.
    bool canOpenEditor(bool floating) override;
    bool createGui() override;
    void setGuiScale(double scale) override;
    bool getPluginSize(int32_t& width, int32_t& height) override;
    bool attachGuiToWindow() override;
    bool createFloatingGui(int64_t ownerWindowHandle) override;
    void suggestGuiTitle(const base::core::String& title) override;
    // Asks the editor for the size when it can resize, and resizes the window whatever it
    // answers; the window reports the size as made for the plug-in.
    bool resizePlugin(int32_t width, int32_t height) override;
    void onWindowResized(int32_t width, int32_t height) override;
    bool isGuiCreated() const { return guiCreated; }
    // "clap.gui" of the host, or null for another id. Any thread.
    static const void* guiHostExtension(const char* id);
    // The host's "clap.gui" callbacks; any thread, the work is done on the main thread.
    static void clapGuiResizeHintsChanged(const clap_host* host) noexcept;
    static bool clapGuiRequestResize(const clap_host* host, uint32_t width, uint32_t height) noexcept;
    static bool clapGuiRequestShow(const clap_host* host) noexcept;
    static bool clapGuiRequestHide(const clap_host* host) noexcept;
    static void clapGuiClosed(const clap_host* host, bool wasDestroyed) noexcept;

    // ---- end of editor ----

    // ==== Note names, remote controls, track and voice info (ClapPluginInstanceNotes.cpp) ======

    // Note names are read from the plug-in at the first call and after each note_name.changed;
    // later calls are at most four map lookups and never call the plug-in.
    base::core::String getKeyName(int32_t channel, int32_t key) override;
    bool namesKeysOnAllChannels() const override { return true; }
    // Reads the pages anew on every call (they are not cached).
    void getRemoteControls(std::vector<RemoteControlsPage>& pages) override;
    // Store the engine's channel data, then tell the plug-in (track_info.changed).
    void setChannelPurpose(int32_t purpose) override;
    void setChannelName(const base::core::String& name) override;
    void setChannelColor(int32_t color) override;
    // Reads the plug-in's note names into the map; without the extension the map stays.
    void scanNoteNames();
    static const void* notesHostExtension(const char* id);

    // Host callbacks (any thread; each says which it accepts, see the .cpp).
    static void clapNoteNameChanged(const clap_host* host) noexcept;
    static void clapRemoteControlsChanged(const clap_host* host) noexcept;
    static void clapRemoteControlsSuggestPage(const clap_host* host, clap_id pageId) noexcept;
    static bool clapTrackInfoGet(const clap_host* host, clap_track_info* info) noexcept;
    static void clapVoiceInfoChanged(const clap_host* host) noexcept;

    // The plug-in's counts are read up to these bounds: every (channel, key) pair once, and a
    // page list no controller could page through.
    static constexpr uint32_t kMaxNoteNames = 129 * 129;
    static constexpr uint32_t kMaxRemoteControlsPages = 4096;
    // The map key of (channel, key), both -1..127; -1 is the wildcard.
    static uint32_t noteNameKey(int32_t channel, int32_t key)
    {
        return static_cast<uint32_t>((channel + 1) * 129 + (key + 1));
    }

    // ---- end of notes ----

    // ==== Plug-in undo (ClapPluginInstanceUndo.cpp) =============================================

    // Asking for the host's undo extension also marks the instance as wanting host undo.
    // Any thread.
    static const void* undoHostExtension(ClapPluginInstance& instance, const char* id);

    // clap_host_undo, called by the plug-in on any thread; each hands the step to the undo
    // integration of PluginInstance, which checks the thread. Never throws into the plug-in.
    static void clapUndoBeginChange(const clap_host* host);
    static void clapUndoCancelChange(const clap_host* host);
    static void clapUndoChangeMade(const clap_host* host, const char* name, const void* delta,
                                   size_t deltaSize, bool deltaCanUndo);
    static void clapUndoRequestUndo(const clap_host* host);
    static void clapUndoRequestRedo(const clap_host* host);
    // Carried over to the main thread when called elsewhere.
    static void clapUndoSetWantsContextUpdates(const clap_host* host, bool isSubscribed);

    // The plug-in's clap.undo_delta and clap.undo_context (main thread). Applying a delta throws
    // IOException when the plug-in cannot or does not apply it.
    bool supportUndoDeltas(int32_t formatVersion) override;
    void askPluginToApplyRedoDelta(const void* delta, int32_t size, int32_t formatVersion) override;
    void askPluginToApplyUndoDelta(const void* delta, int32_t size, int32_t formatVersion) override;
    void setUndoName(const base::core::String& name) override;
    void setCanUndo(bool canUndo) override;
    void setRedoName(const base::core::String& name) override;
    void setCanRedo(bool canRedo) override;
    // ---- end of undo ----

    // ==== Context menus (ClapPluginInstanceContextMenu.cpp) =====================================

    // The table of "clap.context-menu/1" and "clap.context-menu.draft/0" (one table), else null.
    static const void* contextMenuHostExtension(const char* id);
    // The callbacks of that table. Any thread; a call off the main thread is reported as
    // misbehaviour and still served there (populate and popup wait for the main thread's
    // answer, perform does not). Only parameter targets are served; a null target is the
    // global menu. populate: true once the engine's entries for the parameter went into the
    // builder (none for an unknown parameter), false for another target or while more than
    // kMaxContextMenuPopulateNesting populate calls of the instance are in progress (a builder
    // that asks again from inside add_item). perform: always true.
    // can_popup: true. popup: whether the engine was asked to show its menu.
    static bool clapContextMenuPopulate(const clap_host* host, const clap_context_menu_target* target,
                                        const clap_context_menu_builder* builder) noexcept;
    static bool clapContextMenuPerform(const clap_host* host, const clap_context_menu_target* target,
                                       clap_id actionId) noexcept;
    static bool clapContextMenuCanPopup(const clap_host* host) noexcept;
    static bool clapContextMenuPopup(const clap_host* host, const clap_context_menu_target* target,
                                     int32_t screenIndex, int32_t x, int32_t y) noexcept;
    static constexpr int32_t kMaxContextMenuPopulateNesting = 4;
    // ---- end of context menus ----

    // ==== Mini curve display, metering, project location (ClapPluginInstanceDisplay.cpp) =======

    bool requiresRealtimeProcessing() override;
    bool hasGainAdjustmentMetering() override;
    bool miniCurveDisplayIsDynamic() override { return miniCurveDynamic; }
    bool hasMiniCurveDisplay() override;
    void setMiniCurveDisplayIsObserved(bool observed) override;
    // The editor's and the idle timer's tick: sends the curves while they are dynamic and
    // observed.
    void onEditorIdle() override;
    bool wantsPluginProjectLocation() override;
    void setPluginProjectLocation(const std::vector<ProjectLocationElement>& elements) override;
    // kMiniCurveValueCount values per curve, at most kMaxMiniCurves curves.
    std::vector<MiniCurveDisplayCurve> renderMiniCurveDisplay() override;
    void fetchMiniCurveDisplayData() override;
    // Audio thread, after the plug-in's process: the gain adjustment (dB) the plug-in reports
    // for the block; false without metering, for NaN and when the call failed. Allocates
    // nothing, takes no lock.
    bool readGainAdjustment(double& decibels) noexcept;
    static const void* displayHostExtension(const char* id);

    // Host callbacks: get_hints answers on the calling thread; set_dynamic and changed move
    // their work to the main thread.
    static bool clapMiniCurveDisplayGetHints(const clap_host* host, uint32_t kind,
                                             clap_mini_curve_display_curve_hints* hints) noexcept;
    static void clapMiniCurveDisplaySetDynamic(const clap_host* host, bool isDynamic) noexcept;
    static void clapMiniCurveDisplayChanged(const clap_host* host, uint32_t flags) noexcept;

    static constexpr uint32_t kMiniCurveValueCount = 128;
    // A plug-in's curve count beyond this is cut (a display shows a handful).
    static constexpr uint32_t kMaxMiniCurves = 64;
    // ---- end of display ----

private:
    // ---- Life cycle (ClapPluginInstance.cpp) ----
    void setAudioBusActive(bool isInput, int32_t busIndex, bool active);

    ClapPlugin* const clapModule;  // the owning module; the base holds the counted reference
    const base::core::String pluginId;
    clap_host clapHost;
    const clap_plugin* clapPlugin = nullptr;

    // The extension cache: filled once by queryExtensions.
    const clap_plugin_state* stateExtension = nullptr;
    const clap_plugin_state_context* stateContextExtension = nullptr;
    const clap_plugin_preset_load* presetLoadExtension = nullptr;
    const clap_plugin_render* renderExtension = nullptr;
    const clap_plugin_audio_ports* audioPortsExtension = nullptr;
    const clap_plugin_audio_ports_config* audioPortsConfigExtension = nullptr;
    const clap_plugin_audio_ports_activation* audioPortsActivationExtension = nullptr;
    const clap_plugin_note_ports* notePortsExtension = nullptr;
    const clap_plugin_params* paramsExtension = nullptr;
    const clap_plugin_params_origin* paramsOriginExtension = nullptr;
    const clap_plugin_param_indication* paramIndicationExtension = nullptr;
    const clap_plugin_latency* latencyExtension = nullptr;
    const clap_plugin_thread_pool* threadPoolExtension = nullptr;
    const clap_plugin_posix_fd_support* posixFdSupportExtension = nullptr;
    const clap_plugin_timer_support* timerSupportExtension = nullptr;
    const clap_plugin_gui* guiExtension = nullptr;
    const clap_plugin_context_menu* contextMenuExtension = nullptr;
    const clap_plugin_note_name* noteNameExtension = nullptr;
    const clap_plugin_resource_directory* resourceDirectoryExtension = nullptr;
    const clap_plugin_remote_controls* remoteControlsExtension = nullptr;
    const clap_plugin_voice_info* voiceInfoExtension = nullptr;
    const clap_plugin_track_info* trackInfoExtension = nullptr;
    const clap_plugin_undo_delta* undoDeltaExtension = nullptr;
    const clap_plugin_undo_context* undoContextExtension = nullptr;
    const clap_plugin_gain_adjustment_metering* gainAdjustmentMeteringExtension = nullptr;
    const clap_plugin_project_location* projectLocationExtension = nullptr;
    const clap_plugin_mini_curve_display* miniCurveDisplayExtension = nullptr;
    const clap_plugin_flush_events* flushEventsExtension = nullptr;
    const clap_plugin_octave_number* octaveNumberExtension = nullptr;
    // Set (release) after the first complete run; other threads read it (acquire).
    std::atomic<bool> extensionsQueried{false};

    std::atomic<bool> wantsHostUndo{false};
    std::atomic<bool> isActivating{false};
    std::atomic<uint32_t> scratchMemorySize{0};
    bool hasNoteInputPorts = false;
    bool hasNoteOutputPorts = false;
    uint32_t noteDialect = CLAP_NOTE_DIALECT_CLAP;
    std::bitset<kMaxAudioPortsPerDirection> inputBusActive;
    std::bitset<kMaxAudioPortsPerDirection> outputBusActive;
    // The last ERROR or FATAL text the plug-in logged on the main thread (null when none).
    base::core::String lastErrorText;

    MisbehaviourOnceFlag calledBeforeCreatedReported;
    MisbehaviourOnceFlag onlyFirstPortMainReported;
    MisbehaviourOnceFlag voiceCountReported;
    MisbehaviourOnceFlag voiceCapacityReported;
    MisbehaviourOnceFlag voiceCapacityBelowCountReported;

    // ---- Processing (ClapPluginInstanceProcess.cpp) ----
    void addInputNoteEvents(ClapEventBuffers& buffers, const PluginAudioContext& context,
                            uint32_t frames);
    void addInputParameterEvents(ClapEventBuffers& buffers, const PluginAudioContext& context,
                                 uint32_t frames);
    void convertOutputEvents(ClapEventBuffers& buffers, PluginAudioContext& context, uint32_t frames);
    bool outputParameterRecord(const clap_event_header& event, PluginAudioEvent& record);
    void addGainAdjustment(PluginAudioContext& context);

    MisbehaviourOnceFlag unsortedOutputEventsReported;
    MisbehaviourOnceFlag processThrewReported;

    // ---- end of processing members ----

    // ---- State (ClapPluginInstanceState.cpp) ----

    // ---- end of state members ----

    // ---- Thread pool (ClapPluginInstanceThreadPool.cpp) ----

    using ThreadPoolParallelFor =
        base::core::ThreadPool::ReusableParallelFor<ClapPluginInstance, &ClapPluginInstance::threadPoolExec>;
    // One ring position: the reusable run and a counted reference to the pool of its last run.
    // The pool is held until the object's participants have left (the next start on this
    // position waits for them, and so does the object's destructor), so a switch of the
    // host's real-time mode never frees a pool that a run still uses. `parallel` is declared
    // last: it is released first.
    struct ThreadPoolRingSlot
    {
        base::core::SmartPtr<CountedThreadPool> pool;
        base::core::SmartPtr<ThreadPoolParallelFor> parallel;
    };
    static std::array<ThreadPoolRingSlot, kThreadPoolRingSize> makeThreadPoolRing(
        ClapPluginInstance* instance, base::core::Semaphore* done);

    // Released once by the participant that finishes a run's last task; outlives the ring.
    base::core::Semaphore threadPoolDone{0};
    // Made with the instance, so a request never allocates. Audio thread while processing.
    std::array<ThreadPoolRingSlot, kThreadPoolRingSize> threadPoolRing = makeThreadPoolRing(this, &threadPoolDone);
    // Parallel runs started in the current process call (audio thread).
    int32_t requestExecCount = 0;
    std::atomic<bool> requestExecBusy{false};
    MisbehaviourOnceFlag requestExecWithoutInterfaceReported;
    MisbehaviourOnceFlag requestExecOffAudioThreadReported;
    MisbehaviourOnceFlag requestExecRecursiveReported;

    // ---- end of thread pool members ----

    // ---- Host (ClapPluginInstanceHost.cpp) ----

    // The posted work of request_callback, once per request: set by the request that posts,
    // cleared when the work runs, so requests meanwhile join the one already on its way.
    std::atomic<bool> callbackRequested{false};
    void runRequestedCallback();

    // Timers and descriptor watches the plug-in registered (main thread); the plug-in's timer
    // id is the main loop's. Removed by destroy() and the destructor.
    struct FdWatch
    {
        int fd;
        int32_t watchId;
    };
    std::vector<clap_id> timerIds;
    std::vector<FdWatch> fdWatches;
    void onTimerFired(clap_id timerId);
    void onFdReady(int fd, uint32_t flags);
    // True while the plug-in's on_fd runs (main thread).
    bool insideOnFd = false;

    MisbehaviourOnceFlag nullOnMainThreadReported;
    MisbehaviourOnceFlag latencyChangeWhileActiveReported;
    MisbehaviourOnceFlag latencyChangeWithoutInterfaceReported;
    MisbehaviourOnceFlag scratchReserveOutsideActivationReported;
    MisbehaviourOnceFlag scratchAccessWrongThreadReported;
    MisbehaviourOnceFlag notePortsDialectsWrongThreadReported;
    MisbehaviourOnceFlag notePortsRescanWrongThreadReported;

    // ---- end of host members ----

    // ---- Parameters (ClapPluginInstanceParameters.cpp) ----
    // Scans read at most this many parameters; ids fit the 16-bit counts of the engine.
    static constexpr uint32_t kMaxClapParameters = 65535;
    // True when clap.params has the five functions every parameter operation needs.
    bool hasUsableParamsExtension();
    // The value brought into 0..1 with the record's range (0 for an empty or broken range).
    static double normalizeParameterValue(const ClapParamRecord& info, double value);
    // The plug-in's record for a CLAP id: the scanned record when the list knows the id, else
    // looked up through get_info; false when none can be had.
    bool findClapParamRecord(clap_id id, ClapParamRecord& info);
    // updateParameterInfo; when the plug-in's get_info fails, the scan's record (fallback) or
    // else the stored record and the parameter's current name stand in.
    void updateParameterInfoFrom(PluginParameterInfo& parameter, const clap_param_info* fallback);
    void requestParameterFlush();
    // Main thread, inactive instance: params flush and the plug-in's output values taken over.
    void flushParametersWhileInactive();
    void clearParameterById(clap_id id, uint32_t flags);
    void parameterHovered(clap_id id);

    // params.rescan on the main thread: handled at once, unless a call of ours into the plug-in
    // is under way or a rescan is being handled; then deferred to the main loop (one posted run
    // for all flags asked meanwhile) or merged with the one being handled.
    void paramsRescanOnMainThread(uint32_t flags);
    void runDeferredParamsRescan();
    // sendChanges: the state-change pass runs inside, so the rescans it provokes are merged.
    void handleParamsRescan(uint32_t flags, bool sendChanges);

    // Main thread: a call into the plug-in that a rescan must not interrupt. Counted only on the
    // main thread: a rescan asked on another thread is handled by posted work anyway.
    class MainThreadCall
    {
    public:
        explicit MainThreadCall(ClapPluginInstance& instance)
            : mInstance(instance.isOnMainThread() ? &instance : nullptr)
        {
            if (mInstance != nullptr)
                ++mInstance->mainThreadCallDepth;
        }
        ~MainThreadCall()
        {
            if (mInstance != nullptr)
                --mInstance->mainThreadCallDepth;
        }
        MainThreadCall(const MainThreadCall&) = delete;
        MainThreadCall& operator=(const MainThreadCall&) = delete;

    private:
        ClapPluginInstance* mInstance;
    };
    // The parameter and state calls into the plug-in: the boundary of ClapCallBoundary.h, counted.
    template <typename Result, typename Call>
    Result callOnMainThread(Result fallback, Call&& call) noexcept
    {
        MainThreadCall counted(*this);
        return clapPluginCall(fallback, std::forward<Call>(call));
    }
    template <typename Call>
    void callOnMainThreadVoid(Call&& call) noexcept
    {
        MainThreadCall counted(*this);
        clapPluginCallVoid(std::forward<Call>(call));
    }

    int32_t mainThreadCallDepth = 0;        // main thread
    uint32_t rescanInProgress = 0;          // flags of the rescan being handled, main thread
    uint32_t deferredRescanFlags = 0;       // main thread
    bool deferredRescanPosted = false;      // main thread

    // One record per plug-in parameter index of the last scan (main thread). An info rescan
    // rewrites records here while the audio thread may be converting events.
    std::vector<ClapParamRecord> clapParamInfos;
    // The audio thread's copy: taken by a scan and by every activation, that is only while no
    // audio thread processes the instance (creation, the restart of processing), so it is
    // never written while read. Info changes that matter to processing (range, cookie) need a
    // restart in CLAP anyway.
    std::vector<ClapParamRecord> processParamInfos;
    MisbehaviourOnceFlag duplicateParamIdReported;
    MisbehaviourOnceFlag requestFlushOnAudioThreadReported;

    // ---- end of parameter members ----

    // ---- Editor (ClapPluginInstanceGui.cpp) ----
    bool isGuiUsable() const;
    // Asks which window kinds the editor supports, once per instance.
    void probeGui();
    // The main-thread part of request_resize, request_show, request_hide and closed.
    bool guiRequestResizeOnMainThread(uint32_t width, uint32_t height, bool report);
    bool guiRequestShowOnMainThread(bool report);
    bool guiRequestHideOnMainThread(bool report);
    void guiClosedOnMainThread(bool wasDestroyed);
    // Runs work on the main thread later, holding the instance; skipped once it is shut down.
    void postGuiWork(std::function<void(ClapPluginInstance&)> work);

    // Main thread only.
    bool guiProbed = false;
    bool embeddedGuiSupported = false;
    bool floatingGuiSupported = false;
    bool guiCreated = false;
    double lastGuiScale = 1.0;
    MisbehaviourOnceFlag guiRequestResizeWithoutGuiReported;
    MisbehaviourOnceFlag guiRequestResizeOnAudioThreadReported;
    MisbehaviourOnceFlag guiRequestShowWithoutGuiReported;
    MisbehaviourOnceFlag guiRequestHideWithoutGuiReported;
    MisbehaviourOnceFlag guiClosedWithoutGuiReported;

    // ---- end of editor members ----

    // ---- Notes (ClapPluginInstanceNotes.cpp) ----
    // track_info.changed of the plug-in, when it has one.
    void notifyTrackInfoChanged();
    // The plug-in's remote-controls extension with count and get.
    bool hasCompleteRemoteControls();
    // One pass over the plug-in's note names (scanNoteNames repeats it once when the plug-in
    // announced a change while it was being read).
    void readNoteNames();
    void readRemoteControlsPages(const clap_plugin_remote_controls* extension, const clap_plugin* plugin,
                                 std::vector<RemoteControlsPage>& pages);

    std::unordered_map<uint32_t, base::core::String> noteNames;
    bool noteNamesScanned = false;
    MisbehaviourOnceFlag noteNameInvalidKeyReported;
    // Shared by the invalid-channel and the blank-name reports.
    MisbehaviourOnceFlag noteNameInvalidChannelOrBlankReported;
    MisbehaviourOnceFlag noteNameTwiceReported;
    MisbehaviourOnceFlag remoteControlsMissingReported;
    MisbehaviourOnceFlag trackInfoOffMainThreadReported;
    // A plug-in may announce a change from inside the very call that reads it; the callback
    // then only marks the change (main thread), so the host never recurses into the plug-in.
    bool noteNamesScanning = false;
    bool noteNamesChangedWhileScanning = false;
    bool remoteControlsReading = false;
    bool remoteControlsChangedWhileReading = false;
    bool voiceInfoSending = false;
    // ---- end of notes members ----

    // ---- Undo (ClapPluginInstanceUndo.cpp) ----
    void applyUndoDelta(bool redo, const void* delta, int32_t size, int32_t formatVersion);

    // ---- end of undo members ----

    // ---- Context menus (ClapPluginInstanceContextMenu.cpp) ----
    // populate calls in progress (any thread), for the nesting bound.
    std::atomic<int32_t> contextMenuPopulateDepth{0};
    MisbehaviourOnceFlag contextMenuNestingReported;

    // ---- end of context menu members ----

    // ---- Display (ClapPluginInstanceDisplay.cpp) ----
    // get_curve_count, render, set_observed and get_axis_name are all there.
    bool hasUsableMiniCurveDisplay();

    bool miniCurveDynamic = false;   // the plug-in's set_dynamic
    bool miniCurveObserved = false;  // the engine's MiniCurveDisplayIsObservedRequest
    // True while the plug-in renders: a change it announces meanwhile is in this render.
    bool miniCurveRendering = false;
    MisbehaviourOnceFlag miniCurveOverrunReported;
    // ---- end of display members ----
};
