/*
 * Hosts one CLAP plug-in object: create() asks the module's plug-in factory for it, runs its init,
 * and fills a cache of extension pointers that later methods read. Most methods call
 * queryExtensions() first; once the cache is filled, that call returns at once. activate() and
 * deactivate() move activationState between Inactive, Active and Processing. Audio bus wishes live
 * in two bitsets and are passed to the plug-in only while it is inactive; otherwise a state-change
 * flag records them. clapHost carries this object in host_data, which fromHost() recovers for
 * plug-in callbacks.
 */
#include "clap/ClapPluginInstance.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "base/core/StringBuilder.h"
#include "base/core/Thread.h"
#include "clap/ClapCallBoundary.h"
#include "clap/ClapPlugin.h"
#include "plugin/PluginException.h"
#include "protocol/AllNotifications.h"

using base::core::SmartPtr;
using base::core::String;
using base::core::StringBuilder;

namespace {

// These are the identity texts handed to plug-ins through clapHost. As static arrays, the pointers
// stay valid as long as any instance exists.
constexpr char kHostName[] = "Zelvor Studio";
constexpr char kHostVendor[] = "Zelvor GmbH";
constexpr char kHostUrl[] = "https://www.zelvor.com";
constexpr char kHostVersion[] = "6.1";

String creationError(const String& pluginId, const char* reason)
{
    StringBuilder text;
    text << "Could not create CLAP instance for plugin id: " << pluginId << "; " << reason;
    return text.toString();
}

// Text from a fixed-size name field a plug-in filled: read up to the field's end even when the
// plug-in left out the terminator; UTF-8, else Latin-1.
String boundedText(const char* text, size_t capacity)
{
    // The length is found within the field only. For example, with capacity 8, "Main" followed by
    // a zero gives length 4, and eight non-zero bytes give length 8.
    const void* end = std::memchr(text, 0, capacity);
    const size_t length = end != nullptr ? static_cast<size_t>(static_cast<const char*>(end) - text) : capacity;
    return PluginInstance::decodePluginText(text, static_cast<int32_t>(length));
}

// A descriptor text: read up to a bound (a missing terminator cannot keep the host reading) and
// decoded as UTF-8, else Latin-1, so a badly encoded name cannot fail the creation.
constexpr size_t kMaxDescriptorTextLength = 4096;

// The member pointer picks which descriptor text to read. A null plugin, desc or field yields an
// empty String rather than a null one.
String descriptorText(const clap_plugin* plugin, const char* clap_plugin_descriptor::*field)
{
    if (plugin == nullptr || plugin->desc == nullptr || plugin->desc->*field == nullptr)
        return String("");
    const char* text = plugin->desc->*field;
    const String decoded =
        PluginInstance::decodePluginText(text, static_cast<int32_t>(strnlen(text, kMaxDescriptorTextLength)));
    return decoded.isNull() ? String("") : decoded;
}

}  // namespace

// The message names the call that let the exception escape, and it is flushed before std::abort so
// it is written before the process ends.
void clapPluginCallEscaped(const char* what) noexcept
{
    std::fprintf(stderr, "CLAP plug-in let an exception escape %s; ending the host process\n", what);
    std::fflush(stderr);
    std::abort();
}

ClapPluginInstance::ClapPluginInstance(PluginHost* host, ClapPlugin* clapModule, int32_t instanceId,
                                       const SmartPtr<Plugin>& plugin, const String& pluginId,
                                       int32_t sampleRate, int32_t blockSize, bool realtime,
                                       int32_t channelPurpose, const String& creationTextA,
                                       const String& creationTextB)
    : PluginInstance(host, instanceId, plugin, sampleRate, blockSize, realtime, channelPurpose, creationTextA,
                     creationTextB),
      clapModule(clapModule),
      pluginId(pluginId)
{
    // host_data points back to this object, and the get_extension function pointer also serves
    // fromHost() as the mark of a clap_host built by this class.
    clapHost.clap_version = CLAP_VERSION;
    clapHost.host_data = this;
    clapHost.name = kHostName;
    clapHost.vendor = kHostVendor;
    clapHost.url = kHostUrl;
    clapHost.version = kHostVersion;
    clapHost.get_extension = &ClapPluginInstance::getHostExtension;
    clapHost.request_restart = &ClapPluginInstance::clapRestartPlugin;
    clapHost.request_process = &ClapPluginInstance::clapRequestProcess;
    clapHost.request_callback = &ClapPluginInstance::clapRequestCallback;
    // Every port starts wished active. activate() later passes these bits to the plug-in.
    inputBusActive.set();
    outputBusActive.set();
    setChannelAccessFlags(9);
}

ClapPluginInstance::~ClapPluginInstance()
{
    // clapPlugin is cleared before the plug-in's destroy runs, so a callback arriving during
    // destroy finds no plug-in. Timers and descriptors are unregistered only after destroy
    // returns.
    if (clapPlugin != nullptr) {
        const clap_plugin* plugin = clapPlugin;
        clapPlugin = nullptr;
        if (plugin->destroy != nullptr)
            clapPluginCallOrEnd("destroy", [&] { plugin->destroy(plugin); });
    }
    unregisterTimersAndDescriptors();
}

ClapPluginInstance* ClapPluginInstance::fromHost(const clap_host* host)
{
    // host_data is trusted only when get_extension is this class's own function. Any other
    // clap_host, or null, yields null.
    if (host == nullptr || host->get_extension != &ClapPluginInstance::getHostExtension)
        return nullptr;
    return static_cast<ClapPluginInstance*>(host->host_data);
}

void ClapPluginInstance::create()
{
    const clap_plugin_factory* factory = clapModule->getPluginFactory();
    if (factory == nullptr || factory->create_plugin == nullptr)
        throw PluginException(creationError(pluginId, "create_plugin() was not set"));
    const std::string id = pluginId.toUtf8();
    // The UTF-8 id lives in a local so its c_str() stays valid during create_plugin. A callback
    // made during create_plugin still sees a null clapPlugin and is reported as misbehaviour.
    const clap_plugin* created = clapPluginCallOrEnd(
        "create_plugin", [&] { return factory->create_plugin(factory, &clapHost, id.c_str()); });
    if (created == nullptr)
        throw PluginException(creationError(pluginId, "create_plugin() returned null"));
    // clapPlugin is set before init, so calls the plug-in makes into the host during init already
    // find it.
    clapPlugin = created;
    // Unlike the module entry, a plug-in without init counts as failed.
    const bool initialised =
        created->init != nullptr && clapPluginCallOrEnd("init", [&] { return created->init(created); });
    if (!initialised) {
        // On failure, the pointer is cleared before destroy and nothing of the plug-in is kept.
        // The caller gets a PluginException.
        clapPlugin = nullptr;
        if (created->destroy != nullptr)
            clapPluginCallOrEnd("destroy", [&] { created->destroy(created); });
        throw PluginException(creationError(pluginId, "init() returned false"));
    }
    // The cache must be filled before initNamesAndQuirks and chooseNoteDialect, which read
    // extension pointers.
    queryExtensions();
    initNamesAndQuirks();
    chooseNoteDialect();
    queryExtensions();
    // Tells the plug-in, when it offers the octave-number extension, that note 60 is numbered in
    // octave 3.
    if (octaveNumberExtension != nullptr && octaveNumberExtension->set_note60_octave != nullptr)
        clapPluginCallOrEnd("octave_number.set_note60_octave",
                            [&] { octaveNumberExtension->set_note60_octave(clapPlugin, 3); });
}

void ClapPluginInstance::queryExtensions()
{
    const clap_plugin* plugin = clapPlugin;
    if (plugin == nullptr) {
        // After destroy() the cache stays empty and nothing is reported.
        if (extensionsQueried.load(std::memory_order_acquire))
            return;
        reportMisbehaviour(calledBeforeCreatedReported,
                           String("plugin called into the host before clap_plugin_factory->create_plugin() returned"));
        return;
    }
    // Without get_extension, nothing is cached and extensionsQueried stays false, so each later
    // call checks again.
    if (plugin->get_extension == nullptr || extensionsQueried.load(std::memory_order_acquire))
        return;
    auto ask = [plugin](const char* id) {
        return clapPluginCallOrEnd("get_extension", [&] { return plugin->get_extension(plugin, id); });
    };
    // The current id is asked first. The compatibility id is tried only when it answers null.
    auto askEither = [&ask](const char* id, const char* fallback) {
        const void* extension = ask(id);
        return extension != nullptr ? extension : ask(fallback);
    };
    stateExtension = static_cast<const clap_plugin_state*>(ask(CLAP_EXT_STATE));
    stateContextExtension = static_cast<const clap_plugin_state_context*>(ask(CLAP_EXT_STATE_CONTEXT));
    presetLoadExtension = static_cast<const clap_plugin_preset_load*>(
        askEither(CLAP_EXT_PRESET_LOAD, CLAP_EXT_PRESET_LOAD_COMPAT));
    renderExtension = static_cast<const clap_plugin_render*>(ask(CLAP_EXT_RENDER));
    audioPortsExtension = static_cast<const clap_plugin_audio_ports*>(ask(CLAP_EXT_AUDIO_PORTS));
    audioPortsConfigExtension = static_cast<const clap_plugin_audio_ports_config*>(ask(CLAP_EXT_AUDIO_PORTS_CONFIG));
    audioPortsActivationExtension = static_cast<const clap_plugin_audio_ports_activation*>(
        askEither(CLAP_EXT_AUDIO_PORTS_ACTIVATION, CLAP_EXT_AUDIO_PORTS_ACTIVATION_COMPAT));
    notePortsExtension = static_cast<const clap_plugin_note_ports*>(ask(CLAP_EXT_NOTE_PORTS));
    paramsExtension = static_cast<const clap_plugin_params*>(ask(CLAP_EXT_PARAMS));
    paramsOriginExtension = static_cast<const clap_plugin_params_origin*>(ask(CLAP_EXT_PARAMS_ORIGIN));
    paramIndicationExtension = static_cast<const clap_plugin_param_indication*>(
        askEither(CLAP_EXT_PARAM_INDICATION, CLAP_EXT_PARAM_INDICATION_COMPAT));
    latencyExtension = static_cast<const clap_plugin_latency*>(ask(CLAP_EXT_LATENCY));
    threadPoolExtension = static_cast<const clap_plugin_thread_pool*>(ask(CLAP_EXT_THREAD_POOL));
    posixFdSupportExtension = static_cast<const clap_plugin_posix_fd_support*>(ask(CLAP_EXT_POSIX_FD_SUPPORT));
    timerSupportExtension = static_cast<const clap_plugin_timer_support*>(ask(CLAP_EXT_TIMER_SUPPORT));
    guiExtension = static_cast<const clap_plugin_gui*>(ask(CLAP_EXT_GUI));
    contextMenuExtension = static_cast<const clap_plugin_context_menu*>(
        askEither(CLAP_EXT_CONTEXT_MENU, CLAP_EXT_CONTEXT_MENU_COMPAT));
    noteNameExtension = static_cast<const clap_plugin_note_name*>(ask(CLAP_EXT_NOTE_NAME));
    resourceDirectoryExtension = static_cast<const clap_plugin_resource_directory*>(ask(CLAP_EXT_RESOURCE_DIRECTORY));
    remoteControlsExtension = static_cast<const clap_plugin_remote_controls*>(
        askEither(CLAP_EXT_REMOTE_CONTROLS, CLAP_EXT_REMOTE_CONTROLS_COMPAT));
    voiceInfoExtension = static_cast<const clap_plugin_voice_info*>(ask(CLAP_EXT_VOICE_INFO));
    trackInfoExtension = static_cast<const clap_plugin_track_info*>(
        askEither(CLAP_EXT_TRACK_INFO, CLAP_EXT_TRACK_INFO_COMPAT));
    gainAdjustmentMeteringExtension = static_cast<const clap_plugin_gain_adjustment_metering*>(
        ask(CLAP_EXT_GAIN_ADJUSTMENT_METERING));
    projectLocationExtension = static_cast<const clap_plugin_project_location*>(ask(CLAP_EXT_PROJECT_LOCATION));
    miniCurveDisplayExtension = static_cast<const clap_plugin_mini_curve_display*>(ask(CLAP_EXT_MINI_CURVE_DISPLAY));
    flushEventsExtension = static_cast<const clap_plugin_flush_events*>(ask(CLAP_EXT_FLUSH_EVENTS));
    // Undo extensions are asked for only when wantsHostUndo is set. With no delta properties
    // function, the defaults apply: undoDeltas false, format version 0, not persistent.
    // undoIntegration is still set to true.
    if (wantsHostUndo.load()) {
        undoDeltaExtension = static_cast<const clap_plugin_undo_delta*>(ask(CLAP_EXT_UNDO_DELTA));
        undoContextExtension = static_cast<const clap_plugin_undo_context*>(ask(CLAP_EXT_UNDO_CONTEXT));
        clap_undo_delta_properties properties{false, false, CLAP_INVALID_ID};
        if (undoDeltaExtension != nullptr && undoDeltaExtension->get_delta_properties != nullptr)
            clapPluginCallOrEnd("undo_delta.get_delta_properties",
                                [&] { undoDeltaExtension->get_delta_properties(plugin, &properties); });
        undoDeltas = properties.has_delta;
        undoDeltaFormatVersion = properties.has_delta ? static_cast<int32_t>(properties.format_version) : 0;
        undoDeltasPersistent = properties.has_delta && properties.are_deltas_persistent;
        undoIntegration = true;
    }
    octaveNumberExtension = static_cast<const clap_plugin_octave_number*>(ask(CLAP_EXT_OCTAVE_NUMBER));
    // The release store comes after every pointer is written, pairing with the acquire loads that
    // skip the query.
    extensionsQueried.store(true, std::memory_order_release);
}

void ClapPluginInstance::chooseNoteDialect()
{
    queryExtensions();
    const clap_plugin_note_ports* ports = notePortsExtension;
    if (ports == nullptr || ports->count == nullptr || ports->get == nullptr)
        return;
    const clap_plugin* plugin = clapPlugin;
    // A count call that yields 0 leaves both note flags false, and the dialect is then left as it
    // was.
    const uint32_t inputs = clapPluginCall(0u, [&] { return ports->count(plugin, true); });
    const uint32_t outputs = clapPluginCall(0u, [&] { return ports->count(plugin, false); });
    hasNoteInputPorts = inputs != 0;
    hasNoteOutputPorts = outputs != 0;
    if (!hasNoteInputPorts)
        return;
    // Only the first input note port decides. If its info cannot be read, noteDialect keeps its
    // previous value.
    clap_note_port_info info{};
    if (!clapPluginCall(false, [&] { return ports->get(plugin, 0, true, &info); }))
        return;
    // The preference order is CLAP, then MIDI-MPE, then MIDI. For example, supported_dialects of
    // MIDI|MIDI_MPE picks MIDI_MPE, and no known bit at all falls back to CLAP.
    if ((info.supported_dialects & CLAP_NOTE_DIALECT_CLAP) != 0)
        noteDialect = CLAP_NOTE_DIALECT_CLAP;
    else if ((info.supported_dialects & CLAP_NOTE_DIALECT_MIDI_MPE) != 0)
        noteDialect = CLAP_NOTE_DIALECT_MIDI_MPE;
    else if ((info.supported_dialects & CLAP_NOTE_DIALECT_MIDI) != 0)
        noteDialect = CLAP_NOTE_DIALECT_MIDI;
    else
        noteDialect = CLAP_NOTE_DIALECT_CLAP;
}

void ClapPluginInstance::getPluginKinds(std::vector<int32_t>& kinds)
{
    // A destroyed or never-created plug-in gives an empty list.
    kinds = clapFeaturesToPluginKind(clapPlugin != nullptr ? clapPlugin->desc : nullptr);
}

String ClapPluginInstance::getProductName()
{
    return descriptorText(clapPlugin, &clap_plugin_descriptor::name);
}

String ClapPluginInstance::getVendorName()
{
    return descriptorText(clapPlugin, &clap_plugin_descriptor::vendor);
}

String ClapPluginInstance::getPluginId()
{
    return descriptorText(clapPlugin, &clap_plugin_descriptor::id);
}

String ClapPluginInstance::getVersion()
{
    return descriptorText(clapPlugin, &clap_plugin_descriptor::version);
}

int32_t ClapPluginInstance::getLatency()
{
    queryExtensions();
    const clap_plugin_latency* latency = latencyExtension;
    if (latency == nullptr || latency->get == nullptr || clapPlugin == nullptr)
        return 0;
    const clap_plugin* plugin = clapPlugin;
    // If the call yields nothing, 0 is used. A plug-in answering 0xFFFFFFFF samples gives
    // INT32_MAX.
    const uint32_t samples = clapPluginCall(0u, [&] { return latency->get(plugin); });
    // A latency beyond int32 is nonsense; it saturates rather than turning negative.
    return static_cast<int32_t>(std::min<uint32_t>(samples, INT32_MAX));
}

void ClapPluginInstance::activate()
{
    scratchMemorySize = 0;
    queryExtensions();
    const clap_plugin* plugin = clapPlugin;
    if (plugin == nullptr)
        return;
    // Not processing now: the audio thread takes the records as the info rescans left them.
    processParamInfos = clapParamInfos;
    if (renderExtension != nullptr && renderExtension->set != nullptr) {
        // The render mode follows getAppliedRealtime(). The answer of render.set is not checked.
        const clap_plugin_render_mode mode = getAppliedRealtime() ? CLAP_RENDER_REALTIME : CLAP_RENDER_OFFLINE;
        clapPluginCallOrEnd("render.set", [&] { return renderExtension->set(plugin, mode); });
    }
    const clap_plugin_audio_ports* ports = audioPortsExtension;
    const clap_plugin_audio_ports_activation* activation = audioPortsActivationExtension;
    if (ports != nullptr && ports->count != nullptr && ports->get != nullptr && activation != nullptr &&
        activation->can_activate_while_processing != nullptr && activation->set_active != nullptr) {
        // This runs before the plug-in's activate, while the state is not yet Active. That lets
        // setAudioBusActive() pass each stored wish to set_active instead of only recording it.
        for (bool isInput : {true, false}) {
            const uint32_t count = clapPluginCallOrEnd("audio_ports.count", [&] { return ports->count(plugin, isInput); });
            // The wishes are kept for the first 128 ports; ports beyond keep the plug-in's own
            // state instead of stopping the activation.
            const uint32_t kept = std::min<uint32_t>(count, kMaxAudioPortsPerDirection);
            if (count > kept)
                logError(String("CLAP: audio ports beyond index 127 keep their activation state"));
            for (uint32_t i = 0; i < kept; ++i)
                setAudioBusActive(isInput, static_cast<int32_t>(i),
                                  isInput ? inputBusActive.test(i) : outputBusActive.test(i));
        }
    }
    // isActivating is true only while the plug-in's activate call runs.
    isActivating = true;
    // blockSize is both the minimum and the maximum frame count, so 512 gives activate(plugin,
    // sampleRate, 512, 512).
    const uint32_t frames = static_cast<uint32_t>(blockSize);
    const bool activated = plugin->activate != nullptr && clapPluginCallOrEnd("activate", [&] {
                               return plugin->activate(plugin, static_cast<double>(sampleRate), frames, frames);
                           });
    isActivating = false;
    // When activate answers false, the state stays as it was and no voice info is sent.
    if (activated) {
        activationState = Active;
        sendVoiceInfo();
    }
}

void ClapPluginInstance::deactivate()
{
    const clap_plugin* plugin = clapPlugin;
    if (plugin == nullptr)
        return;
    // audioThreadId names the current thread only while stop_processing runs, then it returns to
    // 0.
    if (activationState == Processing) {
        runAudioDebugHooks();
        audioThreadId = base::core::Thread::getCurrentThreadId();
        if (plugin->stop_processing != nullptr)
            clapPluginCallOrEnd("stop_processing", [&] { plugin->stop_processing(plugin); });
        activationState = Active;
        audioThreadId = 0;
    }
    // This check follows the previous one, so a single call takes a Processing plug-in all the way
    // to Inactive.
    if (activationState == Active) {
        if (plugin->deactivate != nullptr)
            clapPluginCallOrEnd("deactivate", [&] { plugin->deactivate(plugin); });
        scratchMemorySize = 0;
        activationState = Inactive;
    }
}

void ClapPluginInstance::setAudioInputBusActive(int32_t busIndex, bool active)
{
    setAudioBusActive(true, busIndex, active);
}

void ClapPluginInstance::setAudioOutputBusActive(int32_t busIndex, bool active)
{
    setAudioBusActive(false, busIndex, active);
}

void ClapPluginInstance::setAudioBusActive(bool isInput, int32_t busIndex, bool active)
{
    queryExtensions();
    const clap_plugin_audio_ports_activation* activation = audioPortsActivationExtension;
    if (activation == nullptr || activation->can_activate_while_processing == nullptr ||
        activation->set_active == nullptr || clapPlugin == nullptr)
        return;
    // The range check comes after the extension checks. Without the activation extension, an
    // out-of-range index is ignored rather than thrown.
    if (busIndex < 0 || busIndex >= kMaxAudioPortsPerDirection)
        throw PluginException(String("invalid bitset position"));
    std::bitset<kMaxAudioPortsPerDirection>& bits = isInput ? inputBusActive : outputBusActive;
    // changed is computed before the bit is written, so it compares the new wish with the previous
    // one.
    const bool changed = bits.test(static_cast<size_t>(busIndex)) != active;
    bits.set(static_cast<size_t>(busIndex), active);
    const ActivationState state = getActivationState();
    // While Active or Processing, the wish is only recorded in the bitset, and a real change
    // raises IoBusesActiveState. set_active is not called in these states.
    if (state == Active || state == Processing) {
        if (changed)
            stateChangeFlags.set(StateChangeFlags::IoBusesActiveState);
        return;
    }
    const clap_plugin* plugin = clapPlugin;
    const bool accepted = clapPluginCallOrEnd("audio_ports_activation.set_active", [&] {
        return activation->set_active(plugin, isInput, static_cast<uint32_t>(busIndex), active, 32);
    });
    // A refused activation is logged, but the bit keeps the wish, so the next activate() sends it
    // again.
    if (!accepted) {
        StringBuilder text;
        text << (isInput ? "CLAP: failed to activate audio input bus index: "
                         : "CLAP: failed to activate audio output bus index: ")
             << busIndex << ", is_active: " << (active ? "true" : "false");
        logError(text.toString());
    }
}

void ClapPluginInstance::enumerateAudioPorts(std::vector<SmartPtr<PluginAudioBus>>& buses, bool isInput)
{
    queryExtensions();
    const clap_plugin_audio_ports* ports = audioPortsExtension;
    const clap_plugin* plugin = clapPlugin;
    if (ports == nullptr || ports->count == nullptr || ports->get == nullptr || plugin == nullptr)
        return;
    // A count beyond the bound (a broken plug-in answering UINT32_MAX) is read up to it only.
    const uint32_t count =
        std::min(clapPluginCall(0u, [&] { return ports->count(plugin, isInput); }), kMaxListedAudioPorts);
    int32_t firstChannel = 0;
    for (uint32_t i = 0; i < count; ++i) {
        clap_audio_port_info info{};
        // A port whose info cannot be read is skipped, and firstChannel does not advance for it.
        if (!clapPluginCall(false, [&] { return ports->get(plugin, i, isInput, &info); }))
            continue;
        bool isMain = (info.flags & CLAP_AUDIO_PORT_IS_MAIN) != 0;
        // Only port 0 may be main. A main flag on any later port is reported and dropped.
        if (isMain && i != 0) {
            reportMisbehaviour(onlyFirstPortMainReported, String("Only the first audio port can be main"));
            isMain = false;
        }
        // Each channel becomes an index of the bus, so a broken count must not make the host
        // allocate without bound: the channels of one direction end at kMaxListedAudioChannels.
        const uint32_t room = static_cast<uint32_t>(kMaxListedAudioChannels - firstChannel);
        if (info.channel_count > room) {
            StringBuilder text;
            text << "CLAP: audio port " << static_cast<int32_t>(i) << " reports ";
            text.appendUInt(info.channel_count);
            text << " channels; kept: " << static_cast<int32_t>(room);
            logError(text.toString());
        }
        const int32_t channels = static_cast<int32_t>(std::min(info.channel_count, room));
        buses.push_back(SmartPtr<PluginAudioBus>(
            new PluginAudioBus(boundedText(info.name, sizeof info.name), firstChannel, channels, isMain)));
        firstChannel += channels;
    }
}

void ClapPluginInstance::getAudioInputBuses(std::vector<SmartPtr<PluginAudioBus>>& buses)
{
    enumerateAudioPorts(buses, true);
}

void ClapPluginInstance::getAudioOutputBuses(std::vector<SmartPtr<PluginAudioBus>>& buses)
{
    enumerateAudioPorts(buses, false);
}

void ClapPluginInstance::sendVoiceInfo()
{
    const ActivationState state = getActivationState();
    // Voice info is sent only when a proxy handler exists and the plug-in is Active or Processing.
    if (proxyHandler == nullptr || (state != Active && state != Processing))
        return;
    queryExtensions();
    const clap_plugin_voice_info* voiceInfo = voiceInfoExtension;
    const clap_plugin* plugin = clapPlugin;
    if (voiceInfo == nullptr || voiceInfo->get == nullptr || plugin == nullptr)
        return;
    clap_voice_info info{};
    if (!clapPluginCall(false, [&] { return voiceInfo->get(plugin, &info); }))
        return;
    // The three checks run in order. Count 0 with capacity 0 becomes 1 and 1, and count 8 with
    // capacity 4 becomes count 4 with capacity 4.
    if (info.voice_count < 1) {
        reportMisbehaviour(voiceCountReported, String("voice info has a voice_count < 1"));
        info.voice_count = 1;
    }
    if (info.voice_capacity < 1) {
        reportMisbehaviour(voiceCapacityReported, String("voice info has a voice_capacity < 1"));
        info.voice_capacity = 1;
    }
    if (info.voice_capacity < info.voice_count) {
        reportMisbehaviour(voiceCapacityBelowCountReported, String("voice info has a voice_capacity < voice_count"));
        info.voice_count = info.voice_capacity;
    }
    // Overlapping notes are announced only in the CLAP note dialect, even when the plug-in sets
    // the flag.
    const bool overlapping =
        noteDialect == CLAP_NOTE_DIALECT_CLAP && (info.flags & CLAP_VOICE_INFO_SUPPORTS_OVERLAPPING_NOTES) != 0;
    sendNotification(SmartPtr<PluginHostNotification>(
        new PluginVoiceInfoNotification(info.voice_count, info.voice_capacity, overlapping)));
}

void ClapPluginInstance::destroy()
{
    const clap_plugin* plugin = clapPlugin;
    if (plugin == nullptr)
        return;
    // clapPlugin is cleared before the plug-in's destroy runs. extensionsQueried stays true, so a
    // later queryExtensions() returns quietly instead of asking again or reporting misbehaviour.
    clapPlugin = nullptr;
    if (plugin->destroy != nullptr)
        clapPluginCallOrEnd("destroy", [&] { plugin->destroy(plugin); });
    unregisterTimersAndDescriptors();
    // Every cached extension pointer belongs to the destroyed plug-in, so all of them are cleared.
    stateExtension = nullptr;
    stateContextExtension = nullptr;
    presetLoadExtension = nullptr;
    renderExtension = nullptr;
    audioPortsExtension = nullptr;
    audioPortsConfigExtension = nullptr;
    audioPortsActivationExtension = nullptr;
    notePortsExtension = nullptr;
    paramsExtension = nullptr;
    paramsOriginExtension = nullptr;
    paramIndicationExtension = nullptr;
    latencyExtension = nullptr;
    threadPoolExtension = nullptr;
    posixFdSupportExtension = nullptr;
    timerSupportExtension = nullptr;
    guiExtension = nullptr;
    contextMenuExtension = nullptr;
    noteNameExtension = nullptr;
    resourceDirectoryExtension = nullptr;
    remoteControlsExtension = nullptr;
    voiceInfoExtension = nullptr;
    trackInfoExtension = nullptr;
    undoDeltaExtension = nullptr;
    undoContextExtension = nullptr;
    gainAdjustmentMeteringExtension = nullptr;
    projectLocationExtension = nullptr;
    miniCurveDisplayExtension = nullptr;
    flushEventsExtension = nullptr;
    octaveNumberExtension = nullptr;
}
