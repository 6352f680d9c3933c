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

#include <atomic>
#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "base/core/Semaphore.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "clap/abi/All.h"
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

    // ---- end of thread pool members ----

    // ---- Host (ClapPluginInstanceHost.cpp) ----

    // ---- end of host members ----

    // ---- Parameters (ClapPluginInstanceParameters.cpp) ----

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

    // ---- end of notes members ----

    // ---- Undo (ClapPluginInstanceUndo.cpp) ----

    // ---- end of undo members ----

    // ---- Context menus (ClapPluginInstanceContextMenu.cpp) ----

    // ---- end of context menu members ----

    // ---- Display (ClapPluginInstanceDisplay.cpp) ----

    // ---- end of display members ----
};
