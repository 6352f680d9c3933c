/*
 * A CLAP test plug-in whose behaviour is picked by a Variant at creation: a gain on the first
 * audio port, plus parameter, state, port, latency and thread-pool extensions, some of which
 * report malformed data in the Garbage variant. Every clap_plugin entry is a static function that
 * recovers the object from plugin_data through from(). Process and paramsFlush walk the input
 * events in order, rendering audio between event times and echoing note and MIDI events. Some
 * events trigger actions: host requests, emitted events, deliberate crashes, hangs, aborts or
 * throws. Parameter values, gain modulation, latency and counters are atomics shared between the
 * audio thread and main-thread callbacks.
 */
#include "TestPlugin.h"
#include "TestPluginGui.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "TestPluginMidiActions.h"
#include "TestPluginParameters.h"
#include "TestPluginState.h"
#include "clap/abi/ext/AudioPorts.h"
#include "clap/abi/ext/GainAdjustmentMetering.h"
#include "clap/abi/ext/NotePorts.h"
#include "clap/abi/ext/State.h"

namespace zelvor::testplugin {

namespace {

// Index of a parameter in values_, or -1.
int slotOf(uint32_t id) {
    // A linear scan over the kParamCount definitions; the returned position indexes values_, so
    // each lookup by id costs up to kParamCount comparisons.
    for (uint32_t i = 0; i < kParamCount; ++i)
        if (parameterAt(i)->id == id) return int(i);
    return -1;
}

// Only these four ids may be set from host events or state; the other parameters, such as the
// callback and pool-task counters, are written only by the plug-in itself through setValue.
bool isWritable(uint32_t id) {
    return id == kParamGain || id == kParamMode || id == kParamBypass || id == kParamAction;
}

// Copies text into a fixed field, cut to fit and always terminated.
template <size_t N>
void setText(char (&field)[N], const char* text) {
    // N - 1 leaves room for the terminator; for example, with N = 8 and "Main out" (8 characters),
    // 7 are copied and the NUL goes at index 7.
    size_t length = std::min(std::strlen(text), N - 1);
    std::memcpy(field, text, length);
    field[length] = '\0';
}

// A real segmentation fault: the address is read from a volatile, so the compiler cannot turn
// the store into a trap of its own.
__attribute__((no_sanitize("address", "undefined"), noinline)) void writeThroughNull() {
    volatile uintptr_t address = 0;
    *reinterpret_cast<volatile int*>(address) = 42;
}

// Used by the hang action: the loop keeps the calling thread parked, so the call that reached it
// never returns.
[[noreturn]] void sleepForever() {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

// The header is reinterpreted as the full event only when its size covers that event type; a
// shorter header yields nullptr, so fields past it are never read.
template <typename Event>
const Event* eventAs(const clap_event_header& header) {
    return header.size >= sizeof(Event) ? reinterpret_cast<const Event*>(&header) : nullptr;
}

// A null list or a missing try_push counts as failure; every caller in this file ignores the
// result.
bool push(const clap_output_events* out, const clap_event_header& header) {
    return out != nullptr && out->try_push != nullptr && out->try_push(out, &header);
}

// Flags are always zero and the space is always the core space; callers pass sizeof of the whole
// event as size, since that is what a reader checks before trusting the fields.
clap_event_header headerOf(uint16_t type, uint32_t size, uint32_t time) {
    return clap_event_header{size, time, CLAP_CORE_EVENT_SPACE_ID, type, 0};
}

// A -1 in note_id, port, channel and key makes the value apply to the parameter as a whole rather
// than to one note, port or channel.
void pushParamValue(const clap_output_events* out, uint32_t id, double value, uint32_t time) {
    clap_event_param_value event{};
    event.header = headerOf(CLAP_EVENT_PARAM_VALUE, sizeof event, time);
    event.param_id = id;
    event.note_id = -1;
    event.port_index = -1;
    event.channel = -1;
    event.key = -1;
    event.value = value;
    push(out, event.header);
}

// The type picks gesture begin or gesture end; the caller brackets a value event between the two.
void pushGesture(const clap_output_events* out, uint16_t type, uint32_t id, uint32_t time) {
    clap_event_param_gesture event{};
    event.header = headerOf(type, sizeof event, time);
    event.param_id = id;
    push(out, event.header);
}

// The key defaults to 60 and the velocity is full scale; note_id -1 means the note carries no id.
void pushNoteOn(const clap_output_events* out, uint32_t time, int16_t key = 60) {
    clap_event_note event{};
    event.header = headerOf(CLAP_EVENT_NOTE_ON, sizeof event, time);
    event.note_id = -1;
    event.port_index = 0;
    event.channel = 0;
    event.key = key;
    event.velocity = 1.0;
    push(out, event.header);
}

// A note-on inside a buffer whose header claims more bytes than any host takes.
void pushOversized(const clap_output_events* out, uint32_t time) {
    // The buffer is zeroed and 8-byte aligned, so the header read through the cast below is
    // aligned; only its first sizeof(clap_event_note) bytes carry the note, and the rest stays
    // zero up to the claimed size.
    alignas(8) uint8_t buffer[kOversizedEventSize] = {};
    clap_event_note event{};
    // The header size is the buffer size, not sizeof event; this is what makes the event
    // oversized.
    event.header = headerOf(CLAP_EVENT_NOTE_ON, kOversizedEventSize, time);
    event.note_id = -1;
    event.key = 61;
    event.velocity = 1.0;
    std::memcpy(buffer, &event, sizeof event);
    push(out, *reinterpret_cast<const clap_event_header*>(buffer));
}

void pushSysex(const clap_output_events* out, uint32_t time) {
    clap_event_midi_sysex event{};
    event.header = headerOf(CLAP_EVENT_MIDI_SYSEX, sizeof event, time);
    event.port_index = 0;
    // The size comes from sizeof, so it is the full length of the kSysexPayload array.
    event.buffer = kSysexPayload;
    event.size = sizeof kSysexPayload;
    push(out, event.header);
}

}  // namespace

// nothrow new turns an allocation failure into a null result instead of an exception crossing the
// C interface. The host receives the embedded clap_plugin, whose plugin_data leads back to this
// object.
const clap_plugin* TestPlugin::create(const clap_host* host, const clap_plugin_descriptor* descriptor,
                                      Variant variant) {
    auto* object = new (std::nothrow) TestPlugin(host, descriptor, variant);
    return object != nullptr ? &object->plugin_ : nullptr;
}

TestPlugin::TestPlugin(const clap_host* host, const clap_plugin_descriptor* descriptor, Variant variant)
    : host_(host), variant_(variant) {
    plugin_.desc = descriptor;
    plugin_.plugin_data = this;
    plugin_.init = &init;
    plugin_.destroy = &destroy;
    plugin_.activate = &activate;
    plugin_.deactivate = &deactivate;
    plugin_.start_processing = &startProcessing;
    plugin_.stop_processing = &stopProcessing;
    plugin_.reset = &reset;
    plugin_.process = &process;
    plugin_.get_extension = &getExtension;
    plugin_.on_main_thread = &onMainThread;
    // Values start at each definition's default, so reads made before any event or state load
    // return defined numbers.
    for (uint32_t i = 0; i < kParamCount; ++i) values_[i].store(parameterAt(i)->defaultValue);
    // Only the three info variants get a kind other than None; getExtension passes the kind on to
    // infoExtension.
    info_.kind = variant == Variant::Info          ? InfoKind::Complete
                 : variant == Variant::InfoPartial  ? InfoKind::Partial
                 : variant == Variant::InfoThrowing ? InfoKind::Throwing
                                                    : InfoKind::None;
    info_.host = host;
}

// A null plugin gives null, so every entry point tests a single pointer; a non-null plugin is
// taken to be one made by create.
TestPlugin* TestPlugin::from(const clap_plugin* plugin) noexcept {
    return plugin != nullptr ? static_cast<TestPlugin*>(plugin->plugin_data) : nullptr;
}

// Gives code outside the class the info block of an instance, or null for a null plugin.
TestPluginInfo* infoOf(const clap_plugin* plugin) noexcept {
    TestPlugin* self = TestPlugin::from(plugin);
    return self != nullptr ? &self->info_ : nullptr;
}

// The InitFails variant makes init fail. Host extensions are looked up once here; the code below
// only reads these cached pointers and tests each one for null before use.
bool TestPlugin::init(const clap_plugin* plugin) noexcept {
    TestPlugin* self = from(plugin);
    if (self == nullptr || self->variant_ == Variant::InitFails) return false;
    const clap_host* host = self->host_;
    if (host->get_extension != nullptr) {
        self->hostLog_ = static_cast<const clap_host_log*>(host->get_extension(host, CLAP_EXT_LOG));
        self->hostThreadPool_ =
            static_cast<const clap_host_thread_pool*>(host->get_extension(host, CLAP_EXT_THREAD_POOL));
        self->hostLatency_ = static_cast<const clap_host_latency*>(host->get_extension(host, CLAP_EXT_LATENCY));
        self->hostParams_ = static_cast<const clap_host_params*>(host->get_extension(host, CLAP_EXT_PARAMS));
    }
    // Only HostUndo builds UndoSupport; a failed allocation fails init rather than letting it go
    // on without undo support.
    if (self->variant_ == Variant::HostUndo) {
        self->undo_.reset(new (std::nothrow) UndoSupport(*self, host, self->hostLog_));
        if (self->undo_ == nullptr) return false;
    }
    return true;
}

void TestPlugin::destroy(const clap_plugin* plugin) noexcept {
    // forgetEditor gets the plugin while its plugin_data still points at a live object; deleting
    // the null from a null plugin does nothing.
    forgetEditor(plugin);
    delete from(plugin);
}

bool TestPlugin::activate(const clap_plugin* plugin, double sampleRate, uint32_t minFrames,
                          uint32_t maxFrames) noexcept {
    TestPlugin* self = from(plugin);
    if (self == nullptr || self->variant_ == Variant::ActivateFails) return false;
    // !(sampleRate > 0) also rejects NaN, which a plain sampleRate <= 0 test would let through.
    // For example, 48000 with frames 32..1024 succeeds, but 48000 with 1024..32 fails.
    if (!(sampleRate > 0) || minFrames > maxFrames) return false;
    self->active_.store(true);
    return true;
}

void TestPlugin::deactivate(const clap_plugin* plugin) noexcept {
    if (TestPlugin* self = from(plugin)) self->active_.store(false);
}

// Starting succeeds for any live instance, and stopProcessing does nothing, because rendering
// keeps no per-run state.
bool TestPlugin::startProcessing(const clap_plugin* plugin) noexcept { return from(plugin) != nullptr; }

void TestPlugin::stopProcessing(const clap_plugin*) noexcept {}

void TestPlugin::reset(const clap_plugin* plugin) noexcept {
    // Reset clears only the modulation offset; parameter values, latency and counters are kept.
    if (TestPlugin* self = from(plugin)) self->gainModulation_.store(0.0);
}

// Every live call reports continue; all the work, audio and events alike, happens in handleEvents.
clap_process_status TestPlugin::process(const clap_plugin* plugin, const clap_process* process) {
    TestPlugin* self = from(plugin);
    if (self == nullptr || process == nullptr) return CLAP_PROCESS_ERROR;
    self->handleEvents(process->in_events, process->out_events, process);
    return CLAP_PROCESS_CONTINUE;
}

// Events are taken in list order; the audio between two event times is rendered with the
// values in force, so a parameter change takes effect at its sample.
void TestPlugin::handleEvents(const clap_input_events* in, const clap_output_events* out,
                              const clap_process* audio) {
    // frames is zero when paramsFlush passes no process, so every event time clamps to 0 and no
    // rendering happens.
    uint32_t frames = audio != nullptr ? audio->frames_count : 0;
    uint32_t rendered = 0;
    uint32_t count = in != nullptr && in->size != nullptr && in->get != nullptr ? in->size(in) : 0;
    for (uint32_t i = 0; i < count; ++i) {
        const clap_event_header* header = in->get(in, i);
        if (header == nullptr) continue;
        // Times past the block are clamped to frames. With 256 frames and events at 0, 64 and 300:
        // the first renders nothing, the second renders 0..64, and 300 clamps to 256, so 64..256
        // renders before it and the final step has nothing left. An event earlier than one already
        // rendered affects only the rest of the block.
        uint32_t time = std::min(header->time, frames);
        if (audio != nullptr && time > rendered) {
            renderAudio(*audio, rendered, time);
            rendered = time;
        }
        handleEvent(*header, out);
    }
    // Renders the tail after the last event, or the whole block when the list is empty.
    if (audio != nullptr && frames > rendered) renderAudio(*audio, rendered, frames);
}

void TestPlugin::handleEvent(const clap_event_header& header, const clap_output_events* out) {
    // Events outside the core space are dropped. A MIDI event that midiActionOf maps to an action
    // runs that action and is not echoed.
    if (header.space_id != CLAP_CORE_EVENT_SPACE_ID) return;
    if (int action = midiActionOf(header); action != kActionNone) {
        runAction(action, header.time, out);
        return;
    }
    switch (header.type) {
    case CLAP_EVENT_PARAM_VALUE:
        if (const auto* event = eventAs<clap_event_param_value>(header)) {
            // Read-only ids and NaN are ignored. An action write is not stored: it is clamped to
            // 0..kActionLast and rounded, so 3.4 runs action 3 and -2 becomes 0.
            if (!isWritable(event->param_id) || std::isnan(event->value)) return;
            if (event->param_id == kParamAction) {
                runAction(int(std::lround(std::clamp(event->value, 0.0, double(kActionLast)))), header.time, out);
                return;
            }
            setValue(event->param_id, event->value);
        }
        return;
    // Modulation is a dB offset held apart from the gain value and clamped to ±48. Each event
    // replaces the previous offset, and renderAudio adds it to the gain.
    case CLAP_EVENT_PARAM_MOD:
        if (const auto* event = eventAs<clap_event_param_mod>(header)) {
            if (event->param_id == kParamGain && !std::isnan(event->amount))
                gainModulation_.store(std::clamp(event->amount, -48.0, 48.0));
        }
        return;
    // Note and MIDI events are echoed to the output list unchanged, with their original header and
    // time.
    case CLAP_EVENT_NOTE_ON:
    case CLAP_EVENT_NOTE_OFF:
    case CLAP_EVENT_NOTE_CHOKE:
    case CLAP_EVENT_NOTE_EXPRESSION:
    case CLAP_EVENT_MIDI:
    case CLAP_EVENT_MIDI_SYSEX:
    case CLAP_EVENT_MIDI2:
        push(out, header);
        return;
    default:
        return;
    }
}

// Only the first input and output ports are used. Gain plus modulation is clamped to -96..48 dB;
// for example, 6 dB gives a factor of 10^(6/20) ≈ 1.995. Bypass at 0.5 or above forces a factor of
// 1. Values are reread for each segment, so an event's change shows from its sample on.
void TestPlugin::renderAudio(const clap_process& process, uint32_t from, uint32_t to) const {
    if (process.audio_outputs == nullptr || process.audio_outputs_count == 0) return;
    const clap_audio_buffer& output = process.audio_outputs[0];
    if (output.data32 == nullptr) return;
    const clap_audio_buffer* input =
        process.audio_inputs != nullptr && process.audio_inputs_count > 0 ? &process.audio_inputs[0] : nullptr;
    double decibels = std::clamp(value(kParamGain) + gainModulation_.load(), -96.0, 48.0);
    float factor = value(kParamBypass) >= 0.5 ? 1.0f : float(std::pow(10.0, decibels / 20.0));
    // An output channel with no matching input channel, or with no input port at all, gets silence
    // over the range instead of keeping old samples.
    for (uint32_t channel = 0; channel < output.channel_count; ++channel) {
        float* target = output.data32[channel];
        if (target == nullptr) continue;
        const float* source = input != nullptr && input->data32 != nullptr && channel < input->channel_count
                                  ? input->data32[channel]
                                  : nullptr;
        for (uint32_t i = from; i < to; ++i) target[i] = source != nullptr ? source[i] * factor : 0.0f;
    }
}

// Runs on whichever thread delivered the event: the audio thread through process, or the caller of
// paramsFlush.
void TestPlugin::runAction(int action, uint32_t time, const clap_output_events* out) {
    const clap_host* host = host_;
    switch (action) {
    case kActionRequestRestart:
        host->request_restart(host);
        break;
    case kActionRequestProcess:
        host->request_process(host);
        break;
    case kActionRequestCallback:
        host->request_callback(host);
        break;
    // Toggles the latency between 0 and kChangedLatency. The host learns of it only later, in
    // onMainThread, which sees the pending flag and calls latency changed and request_restart.
    case kActionChangeLatency:
        latency_.store(latency_.load() == 0 ? kChangedLatency : 0);
        latencyChangePending_.store(true);
        host->request_callback(host);
        break;
    // If the host has no pool or request_exec returns false, the tasks run inline here. The count
    // is stored and also echoed as a value event at the action's time, so the host sees how many
    // tasks ran.
    case kActionUseThreadPool: {
        poolTasksRun_.store(0);
        bool ran = hostThreadPool_ != nullptr && hostThreadPool_->request_exec != nullptr &&
                   hostThreadPool_->request_exec(host, kPoolTaskCount);
        if (!ran)
            for (uint32_t i = 0; i < kPoolTaskCount; ++i) threadPoolExec(&plugin_, i);
        setValue(kParamPoolTasks, poolTasksRun_.load());
        pushParamValue(out, kParamPoolTasks, poolTasksRun_.load(), time);
        break;
    }
    // The value is stored before the begin/value/end gesture is emitted, so the stored value and
    // the echoed one agree.
    case kActionEmitParamEvents:
        setValue(kParamGain, 6.0);
        pushGesture(out, CLAP_EVENT_PARAM_GESTURE_BEGIN, kParamGain, time);
        pushParamValue(out, kParamGain, 6.0, time);
        pushGesture(out, CLAP_EVENT_PARAM_GESTURE_END, kParamGain, time);
        break;
    case kActionRequestFlush:
        if (hostParams_ != nullptr && hostParams_->request_flush != nullptr) hostParams_->request_flush(host);
        break;
    // Calls two host functions that belong to the main thread directly from the thread running
    // this action.
    case kActionMainThreadCallsFromAudio:
        if (hostParams_ != nullptr && hostParams_->rescan != nullptr)
            hostParams_->rescan(host, CLAP_PARAM_RESCAN_VALUES);
        if (hostLatency_ != nullptr && hostLatency_->changed != nullptr) hostLatency_->changed(host);
        break;
    // The output list receives times 10, 5 and 20 in that order; nothing here sorts them.
    case kActionUnsortedEvents:
        pushNoteOn(out, 10);
        pushNoteOn(out, 5);
        pushNoteOn(out, 20);
        break;
    case kActionCrash:
        writeThroughNull();
        break;
    // abort, sleepForever and throw never return, so these cases need no break.
    case kActionAbort:
        std::abort();
    case kActionHang:
        if (hostLog_ != nullptr && hostLog_->log != nullptr) hostLog_->log(host, CLAP_LOG_ERROR, kHangLogText);
        sleepForever();
    case kActionThrow:
        throw std::runtime_error("test plug-in: exception out of process");
    // The host is called from a new thread; join keeps the action synchronous, so it returns only
    // after all three calls are done. The lambda captures copies of the pointers, not the object.
    case kActionCallsFromOwnThread: {
        const clap_host_params* params = hostParams_;
        const clap_host_latency* latency = hostLatency_;
        std::thread own([host, params, latency] {
            if (params != nullptr && params->rescan != nullptr) params->rescan(host, CLAP_PARAM_RESCAN_VALUES);
            if (latency != nullptr && latency->changed != nullptr) latency->changed(host);
            host->request_callback(host);
        });
        own.join();
        break;
    }
    case kActionOversizedEvent:
        pushOversized(out, time);
        pushNoteOn(out, time);
        break;
    // Keys cycle with i % 128, so every key stays within 0..127; for example, i = 130 gives key 2.
    case kActionManyEvents:
        for (uint32_t i = 0; i < kManyEventsCount; ++i) pushNoteOn(out, time, int16_t(i % 128));
        break;
    case kActionSysexThenFlood:
        pushSysex(out, time);
        for (uint32_t i = 0; i < kFloodEventCount; ++i) pushNoteOn(out, time, int16_t(i % 128));
        break;
    // The four menu actions go through contextMenu_, whose outcome names a parameter and a value
    // that are both stored and echoed.
    case kActionMenuPopulate:
    case kActionMenuPerform:
    case kActionMenuPopup:
    case kActionMenuNested: {
        TestPluginContextMenu::Outcome outcome = contextMenu_.run(action);
        setValue(outcome.paramId, outcome.value);
        pushParamValue(out, outcome.paramId, outcome.value, time);
        break;
    }
    default:
        break;
    }
}

// Unknown ids are ignored; known ones are clamped to their definition's range, so a parameter with
// range 0..1 turns 1.7 into 1.
void TestPlugin::setValue(uint32_t id, double newValue) {
    int slot = slotOf(id);
    if (slot < 0) return;
    const ParameterDefinition* definition = parameterAt(uint32_t(slot));
    values_[slot].store(std::clamp(newValue, definition->minValue, definition->maxValue));
}

// Unknown ids read as 0.
double TestPlugin::value(uint32_t id) const {
    int slot = slotOf(id);
    return slot < 0 ? 0.0 : values_[slot].load();
}

// The tables are function-local statics shared by every instance, since their entries are static
// functions that find the instance from the plugin pointer. Fixed extensions are checked first,
// undo only for HostUndo, and anything left goes to infoExtension by info kind.
const void* TestPlugin::getExtension(const clap_plugin* plugin, const char* id) noexcept {
    static const clap_plugin_params params = {&paramsCount,       &paramsGetInfo,     &paramsGetValue,
                                              &paramsValueToText, &paramsTextToValue, &paramsFlush};
    static const clap_plugin_state state = {&stateSave, &stateLoad};
    static const clap_plugin_audio_ports audioPorts = {&audioPortsCount, &audioPortsGet};
    static const clap_plugin_note_ports notePorts = {&notePortsCount, &notePortsGet};
    static const clap_plugin_latency latency = {&latencyGet};
    static const clap_plugin_thread_pool threadPool = {&threadPoolExec};
    TestPlugin* self = from(plugin);
    if (self == nullptr || id == nullptr) return nullptr;
    if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) return &params;
    // The NoState variant hides the state extension.
    if (std::strcmp(id, CLAP_EXT_STATE) == 0) return self->variant_ == Variant::NoState ? nullptr : &state;
    if (std::strcmp(id, CLAP_EXT_GAIN_ADJUSTMENT_METERING) == 0 && self->variant_ == Variant::Metering)
        return gainMeteringExtension();
    if (std::strcmp(id, CLAP_EXT_AUDIO_PORTS) == 0) return &audioPorts;
    if (std::strcmp(id, CLAP_EXT_NOTE_PORTS) == 0) return &notePorts;
    if (std::strcmp(id, CLAP_EXT_LATENCY) == 0) return &latency;
    if (std::strcmp(id, CLAP_EXT_THREAD_POOL) == 0) return &threadPool;
    if (std::strcmp(id, CLAP_EXT_GUI) == 0) return editorExtension(plugin);
    if (std::strcmp(id, kEditorProbeExtensionId) == 0) return editorProbeExtension(plugin);
    if (std::strcmp(id, CLAP_EXT_POSIX_FD_SUPPORT) == 0) return editorFdExtension(plugin);
    if (self->variant_ == Variant::HostUndo) return UndoSupport::extension(id);
    return infoExtension(self->info_.kind, id);
}

const clap_host* TestPlugin::hostOf(const clap_plugin* plugin) noexcept {
    TestPlugin* self = from(plugin);
    return self != nullptr ? self->host_ : nullptr;
}

// Every callback is counted into kParamCallbacks. exchange reads and clears the latency flag in
// one step, so one latency change gives at most one latency notice and restart, even if callbacks
// overlap.
void TestPlugin::onMainThread(const clap_plugin* plugin) noexcept {
    TestPlugin* self = from(plugin);
    if (self == nullptr) return;
    uint32_t calls = self->callbacks_.fetch_add(1) + 1;
    self->setValue(kParamCallbacks, calls);
    if (self->latencyChangePending_.exchange(false)) {
        if (self->hostLatency_ != nullptr && self->hostLatency_->changed != nullptr)
            self->hostLatency_->changed(self->host_);
        self->host_->request_restart(self->host_);
    }
}

uint32_t TestPlugin::paramsCount(const clap_plugin* plugin) noexcept {
    TestPlugin* self = from(plugin);
    if (self == nullptr) return 0;
    // Garbage reports kGarbageParamCount, which is more than the defined parameters; indexes past
    // kParamCount are served by the garbage branch of paramsGetInfo.
    return self->variant_ == Variant::Garbage ? kGarbageParamCount : kParamCount;
}

bool TestPlugin::paramsGetInfo(const clap_plugin* plugin, uint32_t index, clap_param_info* info) noexcept {
    TestPlugin* self = from(plugin);
    if (self == nullptr || info == nullptr) return false;
    if (const ParameterDefinition* definition = parameterAt(index)) {
        fillParamInfo(*definition, *info);
        return true;
    }
    // Past the defined parameters, only Garbage answers: index kParamCount repeats the gain
    // definition, and later indexes get id 1000 + index, range 0..1 and default 0.5.
    if (self->variant_ != Variant::Garbage || index >= kGarbageParamCount) return false;
    if (index == kParamCount) {
        fillParamInfo(*findParameter(kParamGain), *info);  // a second parameter with the same id
        return true;
    }
    std::memset(info, 0, sizeof *info);
    info->id = 1000 + index;
    info->flags = CLAP_PARAM_IS_AUTOMATABLE;
    std::memset(info->name, 'x', sizeof info->name);      // no terminating NUL
    std::memset(info->module, 'y', sizeof info->module);  // no terminating NUL
    info->min_value = 0.0;
    info->max_value = 1.0;
    info->default_value = 0.5;
    return true;
}

bool TestPlugin::paramsGetValue(const clap_plugin* plugin, clap_id id, double* value) noexcept {
    TestPlugin* self = from(plugin);
    if (self == nullptr || value == nullptr) return false;
    // Plug-ins that announce a change of their values whenever one is read.
    const clap_host_params* hostParams = self->hostParams_;
    if (hostParams != nullptr && hostParams->rescan != nullptr) {
        if (self->variant_ == Variant::RescanValuesInGetValue) hostParams->rescan(self->host_, CLAP_PARAM_RESCAN_VALUES);
        if (self->variant_ == Variant::RescanAllInGetValue) hostParams->rescan(self->host_, CLAP_PARAM_RESCAN_ALL);
    }
    // Values are looked up by id, not by index; a duplicate gain id therefore reads the one gain
    // value.
    if (findParameter(id) != nullptr) {
        *value = self->value(id);
        return true;
    }
    // Garbage ids from 1000 + kParamCount up to 1000 + kGarbageParamCount read 0.5, matching the
    // default that paramsGetInfo declares for them.
    if (self->variant_ == Variant::Garbage && id >= 1000 + kParamCount && id < 1000 + kGarbageParamCount) {
        *value = 0.5;
        return true;
    }
    return false;
}

bool TestPlugin::paramsValueToText(const clap_plugin* plugin, clap_id id, double value, char* buffer,
                                   uint32_t capacity) noexcept {
    TestPlugin* self = from(plugin);
    if (self == nullptr || buffer == nullptr) return false;
    if (self->variant_ == Variant::Garbage) {
        // A capacity of 0 fails, since there is no byte to fill.
        if (capacity == 0) return false;
        std::memset(buffer, 'x', capacity);  // the whole buffer, no terminating NUL
        return true;
    }
    return valueToText(id, value, buffer, capacity);
}

bool TestPlugin::paramsTextToValue(const clap_plugin* plugin, clap_id id, const char* text,
                                   double* value) noexcept {
    if (from(plugin) == nullptr || value == nullptr) return false;
    return textToValue(id, text, *value);
}

void TestPlugin::paramsFlush(const clap_plugin* plugin, const clap_input_events* in,
                             const clap_output_events* out) {
    // Passing a null process makes handleEvents handle events only, with every time treated as 0
    // and no audio rendered.
    if (TestPlugin* self = from(plugin)) self->handleEvents(in, out, nullptr);
}

bool TestPlugin::stateSave(const clap_plugin* plugin, const clap_ostream* stream) noexcept {
    TestPlugin* self = from(plugin);
    if (self == nullptr) return false;
    // With undo support, the helper may refuse the save before anything is written. Only gain,
    // mode and bypass are saved; the action and the counters are not.
    if (self->undo_ != nullptr && !self->undo_->saveMayGoOn(stream)) return false;
    const StateEntry entries[] = {{kParamGain, self->value(kParamGain)},
                                  {kParamMode, self->value(kParamMode)},
                                  {kParamBypass, self->value(kParamBypass)}};
    return writeState(stream, entries, std::size(entries));
}

bool TestPlugin::stateLoad(const clap_plugin* plugin, const clap_istream* stream) noexcept {
    TestPlugin* self = from(plugin);
    if (self == nullptr) return false;
    StateEntry entries[kStateMaxCount];
    size_t count = 0;
    // Values are applied only after a successful read, so a failed read leaves them untouched. The
    // action id is skipped, so loading never runs an action, and unknown or read-only ids are
    // dropped.
    if (!readState(stream, entries, count)) return false;
    for (size_t i = 0; i < count; ++i)
        if (entries[i].id != kParamAction && isWritable(entries[i].id)) self->setValue(entries[i].id, entries[i].value);
    return true;
}

uint32_t TestPlugin::audioPortsCount(const clap_plugin* plugin, bool isInput) noexcept {
    TestPlugin* self = from(plugin);
    if (self == nullptr) return 0;
    // Garbage claims UINT32_MAX input ports, while audioPortsGet answers for index 0 only.
    return self->variant_ == Variant::Garbage && isInput ? UINT32_MAX : 1;
}

bool TestPlugin::audioPortsGet(const clap_plugin* plugin, uint32_t index, bool isInput,
                               clap_audio_port_info* info) noexcept {
    TestPlugin* self = from(plugin);
    // Port 0 is a stereo main port. Its in_place_pair of 0 names the port with id 0 in the other
    // direction. Garbage overwrites the input name with no terminator.
    if (self == nullptr || info == nullptr || index != 0) return false;
    std::memset(info, 0, sizeof *info);
    info->id = 0;
    setText(info->name, isInput ? "Main in" : "Main out");
    if (self->variant_ == Variant::Garbage && isInput) std::memset(info->name, 'n', sizeof info->name);
    info->flags = CLAP_AUDIO_PORT_IS_MAIN;
    info->channel_count = 2;
    info->port_type = CLAP_PORT_STEREO;
    info->in_place_pair = 0;
    return true;
}

uint32_t TestPlugin::notePortsCount(const clap_plugin* plugin, bool isInput) noexcept {
    TestPlugin* self = from(plugin);
    if (self == nullptr) return 0;
    // Garbage claims UINT32_MAX input note ports; notePortsGet answers for index 0 only, and
    // Garbage fills that input name with no terminator.
    return self->variant_ == Variant::Garbage && isInput ? UINT32_MAX : 1;
}

bool TestPlugin::notePortsGet(const clap_plugin* plugin, uint32_t index, bool isInput,
                              clap_note_port_info* info) noexcept {
    TestPlugin* self = from(plugin);
    if (self == nullptr || info == nullptr || index != 0) return false;
    std::memset(info, 0, sizeof *info);
    info->id = 0;
    info->supported_dialects = CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI;
    info->preferred_dialect = CLAP_NOTE_DIALECT_CLAP;
    setText(info->name, isInput ? "Notes in" : "Notes out");
    if (self->variant_ == Variant::Garbage && isInput) std::memset(info->name, 'n', sizeof info->name);
    return true;
}

uint32_t TestPlugin::latencyGet(const clap_plugin* plugin) noexcept {
    TestPlugin* self = from(plugin);
    if (self == nullptr) return 0;
    // Garbage reports UINT32_MAX; otherwise this returns the latency toggled by
    // kActionChangeLatency.
    return self->variant_ == Variant::Garbage ? UINT32_MAX : self->latency_.load();
}

void TestPlugin::threadPoolExec(const clap_plugin* plugin, uint32_t) noexcept {
    // Called once per task, either from the host's pool threads or inline from runAction; the
    // atomic add keeps the count exact when tasks run in parallel.
    if (TestPlugin* self = from(plugin)) self->poolTasksRun_.fetch_add(1);
}

}  // namespace zelvor::testplugin
