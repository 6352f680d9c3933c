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
#include <memory>
#include <vector>

#include "base/core/Semaphore.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "base/core/ThreadPool.h"
#include "clap/abi/All.h"
#include "host/CountedThreadPool.h"
#include "plugin/MisbehaviourOnceFlag.h"
#include "plugin/PluginInstance.h"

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

    // ==== Processing and events (ClapPluginInstanceProcess.cpp) =================================

    void createNativeAudioContext(PluginIOState& state) override;
    void startProcessing() override;
    void stopProcessing() override;
    void reset() override;
    int32_t process(uint32_t frameCount, bool firstFlag) override;

    // ---- end of processing ----

    // ==== State container and presets (ClapPluginInstanceState.cpp) =============================

    void loadPreset(const base::core::String& preset) override;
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
    static const void* parametersHostExtension(const char* id);

    // ---- end of parameters ----

    // ==== Editor (ClapPluginInstanceGui.cpp) ====================================================

    bool hasGui() override;
    bool usesFloatingWindow() override;
    bool canResizeGui() override;
    bool adjustGuiSize(int32_t& width, int32_t& height) override;
    void destroyGui() override;
    void setGuiScale(double scale) override;
    bool getPluginSize(int32_t& width, int32_t& height) override;
    void attachGuiToWindow() override;
    bool createFloatingGui(int64_t ownerWindowHandle) override;
    void suggestGuiTitle(const base::core::String& title) override;
    void resizePlugin(int32_t width, int32_t height) override;
    static const void* guiHostExtension(const char* id);

    // ---- end of editor ----

    // ==== Note names, remote controls, track and voice info (ClapPluginInstanceNotes.cpp) ======

    base::core::String getKeyName(int32_t channel, int32_t key) override;
    bool namesKeysOnAllChannels() const override { return true; }
    static const void* notesHostExtension(const char* id);

    // ---- end of notes ----

    // ==== Plug-in undo (ClapPluginInstanceUndo.cpp) =============================================

    // Asking for the host's undo extension also marks the instance as wanting host undo.
    static const void* undoHostExtension(ClapPluginInstance& instance, const char* id);
    // ---- end of undo ----

    // ==== Context menus (ClapPluginInstanceContextMenu.cpp) =====================================

    static const void* contextMenuHostExtension(const char* id);
    // ---- end of context menus ----

    // ==== Mini curve display, metering, project location (ClapPluginInstanceDisplay.cpp) =======

    static const void* displayHostExtension(const char* id);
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

    MisbehaviourOnceFlag nullOnMainThreadReported;
    MisbehaviourOnceFlag latencyChangeWhileActiveReported;
    MisbehaviourOnceFlag latencyChangeWithoutInterfaceReported;
    MisbehaviourOnceFlag scratchReserveOutsideActivationReported;

    // ---- end of host members ----

    // ---- Parameters (ClapPluginInstanceParameters.cpp) ----

    // ---- end of parameter members ----

    // ---- Editor (ClapPluginInstanceGui.cpp) ----

    // ---- end of editor members ----

    // ---- Notes (ClapPluginInstanceNotes.cpp) ----

    // ---- end of notes members ----

    // ---- Undo (ClapPluginInstanceUndo.cpp) ----

    // ---- end of undo members ----

    // ---- Context menus (ClapPluginInstanceContextMenu.cpp) ----

    // ---- end of context menu members ----

    // ---- Display (ClapPluginInstanceDisplay.cpp) ----

    // ---- end of display members ----
};
