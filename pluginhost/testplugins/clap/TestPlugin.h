#pragma once
// One object of the test plug-in (see TestPluginModes.h for what it does). Made by the
// module's plug-in factory, owned by the host through its clap_plugin until destroy().
// Threads as the CLAP interface says: parameters, state, ports and on_main_thread on the main
// thread; process() on the audio thread; thread-pool tasks on any thread. Values that both
// sides touch are atomics.
#include <atomic>
#include <cstdint>
#include <memory>

#include "TestPluginInfo.h"
#include "TestPluginContextMenu.h"
#include "TestPluginModes.h"
#include "TestPluginUndo.h"
#include "clap/abi/Plugin.h"
#include "clap/abi/ext/AudioPorts.h"
#include "clap/abi/ext/Latency.h"
#include "clap/abi/ext/Log.h"
#include "clap/abi/ext/NotePorts.h"
#include "clap/abi/ext/Params.h"
#include "clap/abi/ext/State.h"
#include "clap/abi/ext/ThreadPool.h"

namespace zelvor::testplugin {

enum class Variant { Gain, InitFails, ActivateFails, NoState, Garbage, Info, InfoPartial, InfoThrowing, Metering,
                     HostUndo, RescanValuesInGetValue, RescanAllInGetValue };

class TestPlugin {
public:
    // A new plug-in object for the host; freed by clap_plugin.destroy.
    static const clap_plugin* create(const clap_host* host, const clap_plugin_descriptor* descriptor,
                                     Variant variant);

    TestPlugin(const TestPlugin&) = delete;
    TestPlugin& operator=(const TestPlugin&) = delete;

    // The host that created the plug-in object (the editor asks it for its extensions).
    static const clap_host* hostOf(const clap_plugin* plugin) noexcept;

private:
    // The host-undo part of kHostUndoId reads and sets the gain.
    friend class UndoSupport;

    TestPlugin(const clap_host* host, const clap_plugin_descriptor* descriptor, Variant variant);

    static TestPlugin* from(const clap_plugin* plugin) noexcept;
    friend TestPluginInfo* infoOf(const clap_plugin* plugin) noexcept;

    // clap_plugin
    static bool init(const clap_plugin* plugin) noexcept;
    static void destroy(const clap_plugin* plugin) noexcept;
    static bool activate(const clap_plugin* plugin, double sampleRate, uint32_t minFrames,
                         uint32_t maxFrames) noexcept;
    static void deactivate(const clap_plugin* plugin) noexcept;
    static bool startProcessing(const clap_plugin* plugin) noexcept;
    static void stopProcessing(const clap_plugin* plugin) noexcept;
    static void reset(const clap_plugin* plugin) noexcept;
    // Not noexcept: the throw action lets an exception leave the plug-in on purpose.
    static clap_process_status process(const clap_plugin* plugin, const clap_process* process);
    static const void* getExtension(const clap_plugin* plugin, const char* id) noexcept;
    static void onMainThread(const clap_plugin* plugin) noexcept;

    // clap.params
    static uint32_t paramsCount(const clap_plugin* plugin) noexcept;
    static bool paramsGetInfo(const clap_plugin* plugin, uint32_t index, clap_param_info* info) noexcept;
    static bool paramsGetValue(const clap_plugin* plugin, clap_id id, double* value) noexcept;
    static bool paramsValueToText(const clap_plugin* plugin, clap_id id, double value, char* buffer,
                                  uint32_t capacity) noexcept;
    static bool paramsTextToValue(const clap_plugin* plugin, clap_id id, const char* text,
                                  double* value) noexcept;
    static void paramsFlush(const clap_plugin* plugin, const clap_input_events* in,
                            const clap_output_events* out);
    // clap.state
    static bool stateSave(const clap_plugin* plugin, const clap_ostream* stream) noexcept;
    static bool stateLoad(const clap_plugin* plugin, const clap_istream* stream) noexcept;
    // clap.audio-ports, clap.note-ports, clap.latency, clap.thread-pool
    static uint32_t audioPortsCount(const clap_plugin* plugin, bool isInput) noexcept;
    static bool audioPortsGet(const clap_plugin* plugin, uint32_t index, bool isInput,
                              clap_audio_port_info* info) noexcept;
    static uint32_t notePortsCount(const clap_plugin* plugin, bool isInput) noexcept;
    static bool notePortsGet(const clap_plugin* plugin, uint32_t index, bool isInput,
                             clap_note_port_info* info) noexcept;
    static uint32_t latencyGet(const clap_plugin* plugin) noexcept;
    static void threadPoolExec(const clap_plugin* plugin, uint32_t taskIndex) noexcept;
    // clap.gain-adjustment-metering (TestPluginMetering.cpp)
    static const void* gainMeteringExtension() noexcept;
    static double gainMeteringGet(const clap_plugin* plugin) noexcept;

    void handleEvents(const clap_input_events* in, const clap_output_events* out, const clap_process* audio);
    void handleEvent(const clap_event_header& header, const clap_output_events* out);
    void renderAudio(const clap_process& process, uint32_t from, uint32_t to) const;
    void runAction(int action, uint32_t time, const clap_output_events* out);
    void setValue(uint32_t id, double value);
    double value(uint32_t id) const;

    clap_plugin plugin_;
    const clap_host* host_;
    Variant variant_;
    const clap_host_log* hostLog_ = nullptr;
    const clap_host_thread_pool* hostThreadPool_ = nullptr;
    const clap_host_latency* hostLatency_ = nullptr;
    const clap_host_params* hostParams_ = nullptr;

    std::atomic<double> values_[kParamCount];
    std::atomic<double> gainModulation_{0.0};
    std::atomic<uint32_t> latency_{0};
    std::atomic<bool> latencyChangePending_{false};
    std::atomic<uint32_t> poolTasksRun_{0};
    std::atomic<uint32_t> callbacks_{0};
    std::atomic<bool> active_{false};
    TestPluginInfo info_;
    TestPluginContextMenu contextMenu_{host_};
    std::unique_ptr<UndoSupport> undo_;  // kHostUndoId only
};

}  // namespace zelvor::testplugin
