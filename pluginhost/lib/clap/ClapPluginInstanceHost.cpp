// What the host offers a CLAP plug-in through its clap_host record: get_extension with the
// table of host extensions, the three request functions of clap_host, the common main-thread
// check and the small extensions (thread check, log, state, latency, audio and note ports,
// transport control, scratch memory), plus on Linux timers and descriptor watches served by
// the host's main loop (editors of Linux plug-ins cannot work without them).
//
// Every function here is called by the plug-in, from any thread: each is a noexcept boundary
// that finds its instance through host_data, catches whatever the host side throws and answers
// the interface's failure value. Work for the main thread is posted with a counted reference to
// the instance.

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "base/core/Exception.h"
#include "base/core/Log.h"
#include "base/core/StringBuilder.h"
#include "base/core/Thread.h"
#include "clap/ClapCallBoundary.h"
#include "clap/ClapPluginInstance.h"
#include "host/MainThreadLoop.h"
#include "host/PluginHost.h"
#include "protocol/AllNotifications.h"

using base::core::LogSeverity;
using base::core::SmartPtr;
using base::core::String;
using base::core::StringBuilder;

namespace {

// A log text is read up to this many bytes: a missing terminator or a runaway text of the
// plug-in cannot make the host read on or build an unbounded line.
constexpr size_t kMaxLogMessageBytes = 64 * 1024;

// Scratch memory a plug-in may reserve for its process calls.
constexpr uint32_t kMaxScratchMemoryBytes = 0x20000;

uint32_t callingThreadId()
{
    // The id is fetched once, on each thread's first call, and kept for the rest of that thread's
    // life; later checks, such as the audio-thread check made for each block, only compare.
    thread_local const uint32_t id = base::core::Thread::getCurrentThreadId();
    return id;
}

// The per-thread scratch buffer: shared by every instance processed on this thread, one after
// another; it only grows and lives as long as the thread.
std::vector<unsigned char>& scratchBuffer()
{
    thread_local std::vector<unsigned char> buffer;
    return buffer;
}

// Runs work with the instance behind host; fallback for a foreign host record or when the
// host side throws (nothing unwinds into the plug-in).
LogSeverity logSeverityOf(int32_t severity)
{
    // Both misbehaviour kinds are logged as errors. Any value outside the known ones is logged as
    // info instead of being refused.
    switch (severity) {
    case CLAP_LOG_DEBUG:
        return LogSeverity::Debug;
    case CLAP_LOG_INFO:
        return LogSeverity::Info;
    case CLAP_LOG_WARNING:
        return LogSeverity::Warning;
    case CLAP_LOG_ERROR:
        return LogSeverity::Error;
    case CLAP_LOG_FATAL:
        return LogSeverity::Fatal;
    case CLAP_LOG_HOST_MISBEHAVING:
    case CLAP_LOG_PLUGIN_MISBEHAVING:
        return LogSeverity::Error;
    default:
        return LogSeverity::Info;
    }
}

// The length of the plug-in's text, at most kMaxLogMessageBytes and then cut back to the start
// of a UTF-8 sequence, so the cut never makes valid text invalid.
size_t boundedTextLength(const char* text)
{
    // strnlen reads at most one byte past the limit, which is enough to tell whether the text is
    // longer than the limit without reading to its end.
    const size_t length = strnlen(text, kMaxLogMessageBytes + 1);
    if (length <= kMaxLogMessageBytes)
        return length;
    size_t cut = kMaxLogMessageBytes;
    // Steps back over continuation bytes (bit pattern 10xxxxxx). For example, if bytes
    // 65534..65537 hold one four-byte sequence, text[65536] and text[65535] are continuations, cut
    // stops at the lead byte at 65534, and 65534 bytes are kept.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return cut;
}

bool hasVisibleCharacter(const char* text, size_t length)
{
    // Only tab, newline, carriage return and space count as blank. A text made only of these is
    // not logged, although hostLog may still keep it as the last error.
    for (size_t i = 0; i < length; ++i) {
        const char c = text[i];
        if (c != '\t' && c != '\n' && c != '\r' && c != ' ')
            return true;
    }
    return false;
}

// ---- thread check, log, state, latency, ports -------------------------------------------

bool clapIsMainThread(const clap_host* host) noexcept
{
    return ClapPluginInstance::hostCallback(host, false, [](ClapPluginInstance& instance) {
        // Without a host there is no main thread to compare against, so the answer is false.
        return instance.getHost() != nullptr && instance.getHost()->isMainThread();
    });
}

void clapLog(const clap_host* host, clap_log_severity severity, const char* message) noexcept;
bool clapIsAudioThread(const clap_host* host) noexcept;
void clapStateMarkDirty(const clap_host* host) noexcept;
void clapLatencyChanged(const clap_host* host) noexcept;
// Every rescan flag is reported as supported.
bool clapAudioPortsIsRescanFlagSupported(const clap_host*, uint32_t) noexcept { return true; }
void clapAudioPortsRescan(const clap_host* host, uint32_t flags) noexcept;
uint32_t clapNotePortsSupportedDialects(const clap_host* host) noexcept;
void clapNotePortsRescan(const clap_host* host, uint32_t flags) noexcept;
bool clapScratchMemoryReserve(const clap_host* host, uint32_t size) noexcept;
void* clapScratchMemoryAccess(const clap_host* host) noexcept;
bool clapRegisterTimer(const clap_host* host, uint32_t periodMillis, clap_id* timerId) noexcept;
bool clapUnregisterTimer(const clap_host* host, clap_id timerId) noexcept;
bool clapRegisterFd(const clap_host* host, int fd, clap_posix_fd_flags_t flags) noexcept;
bool clapModifyFd(const clap_host* host, int fd, clap_posix_fd_flags_t flags) noexcept;
bool clapUnregisterFd(const clap_host* host, int fd) noexcept;

// ---- transport control ------------------------------------------------------------------

// One function per request: a name for the check and the action code sent to the engine
// (-1: checked, nothing sent).
template <int32_t Action>
void transportRequest(const clap_host* host, const char* name) noexcept
{
    ClapPluginInstance::hostCallbackVoid(host, [name](ClapPluginInstance& instance) {
        // The check only reports. The request is sent even when the check fails, so a call from
        // another thread still moves the transport.
        instance.checkMainThread(name);
        if (Action >= 0)
            instance.requestTransportAction(static_cast<TransportActionRequestType>(Action));
    });
}

void clapTransportRequestStart(const clap_host* host) noexcept
{
    transportRequest<0>(host, "clap_host_transport_control.request_start");
}
void clapTransportRequestStop(const clap_host* host) noexcept
{
    transportRequest<1>(host, "clap_host_transport_control.request_stop");
}
void clapTransportRequestContinue(const clap_host* host) noexcept
{
    transportRequest<2>(host, "clap_host_transport_control.request_continue");
}
void clapTransportRequestPause(const clap_host* host) noexcept
{
    transportRequest<3>(host, "clap_host_transport_control.request_pause");
}
void clapTransportRequestTogglePlay(const clap_host* host) noexcept
{
    transportRequest<4>(host, "clap_host_transport_control.request_toggle_play");
}
// Jump and loop-region requests are accepted and dropped, without a thread check.
void clapTransportRequestJump(const clap_host*, clap_beattime) noexcept {}
void clapTransportRequestLoopRegion(const clap_host*, clap_beattime, clap_beattime) noexcept {}
void clapTransportRequestToggleLoop(const clap_host* host) noexcept
{
    transportRequest<5>(host, "clap_host_transport_control.request_toggle_loop");
}
void clapTransportRequestEnableLoop(const clap_host* host, bool enabled) noexcept
{
    // On and off map to different actions: enabled true sends 6 and false sends 7. The record
    // request below does the same with 8 and 9.
    if (enabled)
        transportRequest<6>(host, "clap_host_transport_control.request_enable_loop");
    else
        transportRequest<7>(host, "clap_host_transport_control.request_enable_loop");
}
void clapTransportRequestEnableRecord(const clap_host* host, bool recording) noexcept
{
    if (recording)
        transportRequest<8>(host, "clap_host_transport_control.request_enable_record");
    else
        transportRequest<9>(host, "clap_host_transport_control.request_enable_record");
}
void clapTransportRequestToggleRecord(const clap_host* host) noexcept
{
    transportRequest<10>(host, "clap_host_transport_control.request_toggle_record");
}
void clapTransportRequestTempo(const clap_host* host, double) noexcept
{
    transportRequest<-1>(host, "clap_host_transport_control.request_tempo");
}
void clapTransportRequestTimeSignature(const clap_host* host, uint16_t, uint16_t) noexcept
{
    transportRequest<-1>(host, "clap_host_transport_control.request_time_signature");
}

// ---- the tables -------------------------------------------------------------------------

constexpr clap_host_thread_check kThreadCheckTable = {&clapIsMainThread, &clapIsAudioThread};
// The tables have static storage, so the pointers handed out by getHostExtension stay valid for as
// long as the plug-in holds them.
constexpr clap_host_log kLogTable = {&clapLog};
constexpr clap_host_state kStateTable = {&clapStateMarkDirty};
constexpr clap_host_latency kLatencyTable = {&clapLatencyChanged};
constexpr clap_host_audio_ports kAudioPortsTable = {&clapAudioPortsIsRescanFlagSupported, &clapAudioPortsRescan};
constexpr clap_host_note_ports kNotePortsTable = {&clapNotePortsSupportedDialects, &clapNotePortsRescan};
constexpr clap_host_transport_control kTransportControlTable = {
    &clapTransportRequestStart,      &clapTransportRequestStop,       &clapTransportRequestContinue,
    &clapTransportRequestPause,      &clapTransportRequestTogglePlay, &clapTransportRequestJump,
    &clapTransportRequestLoopRegion, &clapTransportRequestToggleLoop, &clapTransportRequestEnableLoop,
    &clapTransportRequestEnableRecord, &clapTransportRequestToggleRecord, &clapTransportRequestTempo,
    &clapTransportRequestTimeSignature};
constexpr clap_host_scratch_memory kScratchMemoryTable = {&clapScratchMemoryReserve, &clapScratchMemoryAccess};
constexpr clap_host_timer_support kTimerSupportTable = {&clapRegisterTimer, &clapUnregisterTimer};
constexpr clap_host_posix_fd_support kPosixFdSupportTable = {&clapRegisterFd, &clapModifyFd, &clapUnregisterFd};

// The caller must pass a non-null id; getHostExtension checks it once before any comparison.
bool is(const char* id, const char* candidate)
{
    return std::strcmp(id, candidate) == 0;
}

// ---- the callbacks ----------------------------------------------------------------------

void clapLog(const clap_host* host, clap_log_severity severity, const char* message) noexcept
{
    // The message is passed through unchanged; hostLog turns a null message into an empty text.
    ClapPluginInstance::hostCallbackVoid(host, [&](ClapPluginInstance& instance) { instance.hostLog(severity, message); });
}

bool clapIsAudioThread(const clap_host* host) noexcept
{
    return ClapPluginInstance::hostCallback(host, false, [](ClapPluginInstance& instance) { return instance.isCurrentAudioThread(); });
}

void clapStateMarkDirty(const clap_host* host) noexcept
{
    ClapPluginInstance::hostCallbackVoid(host, [](ClapPluginInstance& instance) { instance.modified(); });
}

void clapLatencyChanged(const clap_host* host) noexcept
{
    ClapPluginInstance::hostCallbackVoid(host, [](ClapPluginInstance& instance) { instance.hostLatencyChanged(); });
}

void clapAudioPortsRescan(const clap_host* host, uint32_t flags) noexcept
{
    ClapPluginInstance::hostCallbackVoid(host, [flags](ClapPluginInstance& instance) {
        // The names flag alone only marks the bus names as changed.
        if ((flags & CLAP_AUDIO_PORTS_RESCAN_NAMES) != 0)
            instance.markStateChanged(StateChangeFlags::IoBusNames);
        // Any value above the names flag means some other rescan flag is set, and that asks for a
        // full rescan of the buses. For example, the names flag alone gives no rescan, while the
        // names flag together with a higher one gives both.
        if (flags > CLAP_AUDIO_PORTS_RESCAN_NAMES)
            instance.ioBusesChanged();
    });
}

uint32_t clapNotePortsSupportedDialects(const clap_host* host) noexcept
{
    // A foreign host record or a throw gives 0, which means no dialect.
    return ClapPluginInstance::hostCallback(
        host, 0u, [](ClapPluginInstance& instance) { return instance.hostNotePortsSupportedDialects(); });
}

// The flags are ignored; every rescan chooses the note dialect again.
void clapNotePortsRescan(const clap_host* host, uint32_t) noexcept
{
    ClapPluginInstance::hostCallbackVoid(host, [](ClapPluginInstance& instance) { instance.hostNotePortsRescan(); });
}

bool clapScratchMemoryReserve(const clap_host* host, uint32_t size) noexcept
{
    return ClapPluginInstance::hostCallback(host, false,
                        [size](ClapPluginInstance& instance) { return instance.hostScratchReserve(size); });
}

void* clapScratchMemoryAccess(const clap_host* host) noexcept
{
    return ClapPluginInstance::hostCallback(host, static_cast<void*>(nullptr),
                        [](ClapPluginInstance& instance) { return instance.hostScratchAccess(); });
}

bool clapRegisterTimer(const clap_host* host, uint32_t periodMillis, clap_id* timerId) noexcept
{
    // Set before anything else, so the plug-in reads CLAP_INVALID_ID after any failure, including
    // a foreign host record or a throw.
    if (timerId != nullptr)
        *timerId = CLAP_INVALID_ID;
    return ClapPluginInstance::hostCallback(host, false, [&](ClapPluginInstance& instance) {
        return instance.hostRegisterTimer(periodMillis, timerId);
    });
}

bool clapUnregisterTimer(const clap_host* host, clap_id timerId) noexcept
{
    return ClapPluginInstance::hostCallback(host, false,
                        [timerId](ClapPluginInstance& instance) { return instance.hostUnregisterTimer(timerId); });
}

bool clapRegisterFd(const clap_host* host, int fd, clap_posix_fd_flags_t flags) noexcept
{
    return ClapPluginInstance::hostCallback(host, false,
                        [=](ClapPluginInstance& instance) { return instance.hostRegisterFd(fd, flags); });
}

bool clapModifyFd(const clap_host* host, int fd, clap_posix_fd_flags_t flags) noexcept
{
    return ClapPluginInstance::hostCallback(host, false,
                        [=](ClapPluginInstance& instance) { return instance.hostModifyFd(fd, flags); });
}

bool clapUnregisterFd(const clap_host* host, int fd) noexcept
{
    return ClapPluginInstance::hostCallback(host, false, [fd](ClapPluginInstance& instance) { return instance.hostUnregisterFd(fd); });
}

}  // namespace

// ---- get_extension ------------------------------------------------------------------------

const void* ClapPluginInstance::getHostExtension(const clap_host* host, const char* id)
{
    // A null id is answered before the try block, so `is` never receives null.
    if (id == nullptr)
        return nullptr;
    try {
        if (is(id, CLAP_EXT_THREAD_CHECK))
            return &kThreadCheckTable;
        if (is(id, CLAP_EXT_LOG))
            return &kLogTable;
        if (is(id, CLAP_EXT_STATE))
            return &kStateTable;
        if (is(id, CLAP_EXT_LATENCY))
            return &kLatencyTable;
        // The grouped lookups get the id itself, so each of them can tell apart the ids that share
        // it.
        if (is(id, CLAP_EXT_GUI))
            return guiHostExtension(id);
        if (is(id, CLAP_EXT_CONTEXT_MENU) || is(id, CLAP_EXT_CONTEXT_MENU_COMPAT))
            return contextMenuHostExtension(id);
        if (is(id, CLAP_EXT_THREAD_POOL))
            return threadPoolHostExtension(id);
        if (is(id, CLAP_EXT_REMOTE_CONTROLS) || is(id, CLAP_EXT_REMOTE_CONTROLS_COMPAT) ||
            is(id, CLAP_EXT_NOTE_NAME))
            return notesHostExtension(id);
        if (is(id, CLAP_EXT_PARAMS))
            return parametersHostExtension(id);
        if (is(id, CLAP_EXT_VOICE_INFO))
            return notesHostExtension(id);
        if (is(id, CLAP_EXT_AUDIO_PORTS))
            return &kAudioPortsTable;
        if (is(id, CLAP_EXT_NOTE_PORTS))
            return &kNotePortsTable;
        if (is(id, CLAP_EXT_TRANSPORT_CONTROL))
            return &kTransportControlTable;
        if (is(id, CLAP_EXT_TRACK_INFO) || is(id, CLAP_EXT_TRACK_INFO_COMPAT))
            return notesHostExtension(id);
        if (is(id, CLAP_EXT_SCRATCH_MEMORY))
            return &kScratchMemoryTable;
        if (is(id, CLAP_EXT_MINI_CURVE_DISPLAY))
            return displayHostExtension(id);
        if (is(id, CLAP_EXT_PARAMS_ORIGIN) || is(id, CLAP_EXT_PARAM_HOVERED))
            return parametersHostExtension(id);
        if (is(id, CLAP_EXT_UNDO)) {
            // The undo extension is bound to one instance, so it needs a valid host record. The
            // wantsHostUndo flag is set before the record is handed out.
            ClapPluginInstance* instance = fromHost(host);
            if (instance == nullptr)
                return nullptr;
            instance->wantsHostUndo = true;
            return undoHostExtension(*instance, id);
        }
        // Linux only: the host's main loop serves the plug-in's timers and descriptors.
        if (is(id, CLAP_EXT_TIMER_SUPPORT))
            return &kTimerSupportTable;
        if (is(id, CLAP_EXT_POSIX_FD_SUPPORT))
            return &kPosixFdSupportTable;
    } catch (...) {
    }
    // Reached for an unknown id and after any throw; the plug-in then sees the extension as
    // unsupported.
    return nullptr;
}

// ---- clap_host's own functions ------------------------------------------------------------

void ClapPluginInstance::clapRestartPlugin(const clap_host* host)
{
    ClapPluginInstance::hostCallbackVoid(host, [](ClapPluginInstance& instance) {
        // The reference taken here keeps the instance alive until the main-thread work has run;
        // the restart is skipped once the instance has shut down.
        SmartPtr<ClapPluginInstance> self(&instance);
        if (instance.getHost() == nullptr)
            return;
        instance.getHost()->execOnMainThread([self] {
            if (self->getActivationState() != ShutDown)
                self->requestRestartProcessing(false);
        });
    });
}

void ClapPluginInstance::clapRequestProcess(const clap_host* host)
{
    ClapPluginInstance::hostCallbackVoid(host, [](ClapPluginInstance& instance) {
        SmartPtr<ClapPluginInstance> self(&instance);
        if (instance.getHost() == nullptr)
            return;
        // The notification is sent from the main thread, whichever thread made the request.
        instance.getHost()->execOnMainThread([self] {
            if (self->getActivationState() != ShutDown)
                self->sendNotification(SmartPtr<PluginHostNotification>(new PluginProcessRequest));
        });
    });
}

void ClapPluginInstance::clapRequestCallback(const clap_host* host)
{
    ClapPluginInstance::hostCallbackVoid(host, [](ClapPluginInstance& instance) {
        const clap_plugin* plugin = instance.clapPlugin;
        // A plug-in without on_main_thread is reported and never queued, so runRequestedCallback
        // is not posted for it.
        if (plugin != nullptr && plugin->on_main_thread == nullptr) {
            instance.reportMisbehaviour(
                instance.nullOnMainThreadReported,
                String("Plugin called clap_host.request_callback() but clap_plugin.on_main_thread is null"));
            return;
        }
        // Always posted, also on the main thread: calling on_main_thread from inside the
        // plug-in's own call would re-enter it. Requests before the posted work has run join it.
        if (instance.callbackRequested.exchange(true) || instance.getHost() == nullptr)
            return;
        SmartPtr<ClapPluginInstance> self(&instance);
        instance.getHost()->asyncExecFunction([self] { self->runRequestedCallback(); });
    });
}

void ClapPluginInstance::runRequestedCallback()
{
    // Cleared first: a request made inside on_main_thread asks for the next call.
    callbackRequested = false;
    const clap_plugin* plugin = clapPlugin;
    if (plugin == nullptr)
        return;
    if (plugin->on_main_thread == nullptr) {
        reportMisbehaviour(nullOnMainThreadReported,
                           String("Plugin called clap_host.request_callback() but clap_plugin.on_main_thread is null"));
        return;
    }
    clapPluginCallVoid([plugin] { plugin->on_main_thread(plugin); });
}

bool ClapPluginInstance::checkMainThread(const char* name)
{
    // A fresh flag for each call, so every wrong-thread call through this overload is reported.
    MisbehaviourOnceFlag everyCall;
    return checkMainThread(name, everyCall);
}

bool ClapPluginInstance::checkMainThread(const char* name, MisbehaviourOnceFlag& onceFlag)
{
    if (isOnMainThread())
        return true;
    // Checked first: once reported, a call builds no text (a plug-in thread may call often).
    if (!onceFlag.isReported()) {
        StringBuilder text;
        text << "Plugin called " << name << "() on the wrong thread, is must be called on the main thraed.";
        reportMisbehaviour(onceFlag, text.toString());
    }
    return false;
}

bool ClapPluginInstance::isCurrentAudioThread() const
{
    const uint32_t audioThread = audioThreadId.load();
    // 0 means no audio thread is recorded, so the answer stays false until audioThreadId is set.
    return audioThread != 0 && audioThread == callingThreadId();
}

// ---- log ----------------------------------------------------------------------------------

void ClapPluginInstance::hostLog(int32_t severity, const char* message)
{
    // A null message is handled as an empty text.
    const char* bytes = message != nullptr ? message : "";
    const size_t length = boundedTextLength(bytes);
    String text;
    try {
        // A text the String constructor refuses is replaced by a single error line, and the
        // plug-in's text is dropped.
        text = String(bytes, static_cast<int32_t>(length));
    } catch (...) {
        log(LogSeverity::Error, String("plugin tried to log with invalid UTF-8"));
        return;
    }
    if (hasVisibleCharacter(bytes, length))
        base::core::log(getLogCategory(), logSeverityOf(severity), text);
    // The last error text is written only on the main thread, so no other thread writes it.
    if ((severity == CLAP_LOG_ERROR || severity == CLAP_LOG_FATAL) && isOnMainThread())
        lastErrorText = text;
}

// ---- latency, note ports, scratch memory --------------------------------------------------

void ClapPluginInstance::hostLatencyChanged()
{
    const ActivationState state = getActivationState();
    // A change while active is reported but still acted on.
    if (state == Active || state == Processing)
        reportMisbehaviour(latencyChangeWhileActiveReported, String("plugin reported latency change while activated"));
    // Extensions are queried again, so a latency interface the plug-in provides only now is found.
    queryExtensions();
    const clap_plugin_latency* latency = latencyExtension;
    if (latency == nullptr || latency->get == nullptr) {
        reportMisbehaviour(latencyChangeWithoutInterfaceReported,
                           String("plugin reported latency change without implementing latency interface"));
        return;
    }
    latencyChanged();
}

uint32_t ClapPluginInstance::hostNotePortsSupportedDialects()
{
    // Wrong-thread calls are reported once, through this flag; the answer is the same three
    // dialects whatever the thread.
    checkMainThread("clap_host_hote_ports.supported_dialects", notePortsDialectsWrongThreadReported);
    return CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI | CLAP_NOTE_DIALECT_MIDI_MPE;
}

void ClapPluginInstance::hostNotePortsRescan()
{
    checkMainThread("clap_host_hote_ports.rescan", notePortsRescanWrongThreadReported);
    // The main thread chooses at once; any other thread posts the choice, which is skipped once
    // the instance has shut down.
    if (isOnMainThread()) {
        chooseNoteDialect();
        return;
    }
    if (getHost() == nullptr)
        return;
    SmartPtr<ClapPluginInstance> self(this);
    getHost()->asyncExecFunction([self] {
        if (self->getActivationState() != ShutDown)
            self->chooseNoteDialect();
    });
}

bool ClapPluginInstance::hostScratchReserve(uint32_t size)
{
    if (!checkMainThread("clap_host_scratch_memory.reserve"))
        return false;
    // isActivating marks the time spent inside activate; a reservation outside it is refused.
    if (!isActivating) {
        reportMisbehaviour(scratchReserveOutsideActivationReported,
                           String("clap_host_scratch_memory.reserve() must be called during plugin->activate()"));
        return false;
    }
    // A too-large request also clears an earlier reservation, so access then gives null. For
    // example, reserve(200000) returns false and leaves the size at 0.
    if (size <= kMaxScratchMemoryBytes) {
        scratchMemorySize = size;
        return true;
    }
    scratchMemorySize = 0;
    return false;
}

void* ClapPluginInstance::hostScratchAccess()
{
    if (!isCurrentAudioThread()) {
        // Once per instance: a plug-in asks for its scratch memory per block, and a report
        // builds a text.
        if (!scratchAccessWrongThreadReported.isReported())
            reportMisbehaviour(scratchAccessWrongThreadReported,
                               String("Plugin called clap_host_scratch_memory.access() on the wrong thread, is "
                                      "must be called on the audio thraed."));
        return nullptr;
    }
    // Zero means nothing is reserved, and then the plug-in gets null rather than a buffer.
    const uint32_t size = scratchMemorySize.load();
    if (size == 0)
        return nullptr;
    // The buffer grows to the largest size reserved by any instance on this thread. The pointer
    // stays valid until a larger reservation on the same thread resizes the buffer.
    std::vector<unsigned char>& buffer = scratchBuffer();
    if (buffer.size() < size)
        buffer.resize(size);
    return buffer.data();
}

// ---- timers and descriptors (main thread) -------------------------------------------------

bool ClapPluginInstance::hostRegisterTimer(uint32_t periodMillis, clap_id* timerId)
{
    if (!checkMainThread("clap_host_timer_support.register_timer") || timerId == nullptr || getHost() == nullptr)
        return false;
    if (timerIds.size() >= kMaxTimers) {
        logError(String("CLAP: refused a plug-in timer: too many timers registered"));
        return false;
    }
    // The loop gives the id only after the callback exists; the callback reads it from here.
    auto id = std::make_shared<clap_id>(CLAP_INVALID_ID);
    // Periods below the minimum are raised to it; for example, a period of 0 becomes
    // kMinTimerPeriodMillis.
    const uint32_t period = std::max(periodMillis, kMinTimerPeriodMillis);
    int32_t loopId;
    try {
        // The callback captures the raw instance pointer. Timers left registered are removed from
        // the loop by unregisterTimersAndDescriptors.
        loopId = getHost()->addTimer(period, [this, id] { onTimerFired(*id); });
    } catch (const base::core::Exception& failure) {
        logError(failure.getMessage());
        return false;
    }
    *id = static_cast<clap_id>(loopId);
    // The list lets unregister refuse ids this instance did not register, and lets teardown remove
    // the timers still running.
    timerIds.push_back(*id);
    *timerId = *id;
    return true;
}

bool ClapPluginInstance::hostUnregisterTimer(clap_id timerId)
{
    if (!checkMainThread("clap_host_timer_support.unregister_timer"))
        return false;
    // An unknown or already removed id gives false, and the loop is not touched.
    auto found = std::find(timerIds.begin(), timerIds.end(), timerId);
    if (found == timerIds.end())
        return false;
    timerIds.erase(found);
    if (getHost() != nullptr)
        getHost()->removeTimer(static_cast<int32_t>(timerId));
    return true;
}

void ClapPluginInstance::onTimerFired(clap_id timerId)
{
    // Extensions are queried at every firing; a plug-in without on_timer is not called.
    queryExtensions();
    const clap_plugin_timer_support* timers = timerSupportExtension;
    const clap_plugin* plugin = clapPlugin;
    if (plugin == nullptr || timers == nullptr || timers->on_timer == nullptr)
        return;
    clapPluginCallVoid([&] { timers->on_timer(plugin, timerId); });
}

namespace {

// Only read and write are passed to the loop. Error readiness is still reported back through
// fdFlagsOf.
uint32_t watchEventsOf(clap_posix_fd_flags_t flags)
{
    uint32_t events = 0;
    if ((flags & CLAP_POSIX_FD_READ) != 0)
        events |= MainThreadLoop::kWatchReadable;
    if ((flags & CLAP_POSIX_FD_WRITE) != 0)
        events |= MainThreadLoop::kWatchWritable;
    return events;
}

clap_posix_fd_flags_t fdFlagsOf(uint32_t ready)
{
    clap_posix_fd_flags_t flags = 0;
    if ((ready & MainThreadLoop::kWatchReadable) != 0)
        flags |= CLAP_POSIX_FD_READ;
    if ((ready & MainThreadLoop::kWatchWritable) != 0)
        flags |= CLAP_POSIX_FD_WRITE;
    if ((ready & MainThreadLoop::kWatchError) != 0)
        flags |= CLAP_POSIX_FD_ERROR;
    return flags;
}

}  // namespace

bool ClapPluginInstance::hostRegisterFd(int fd, uint32_t flags)
{
    if (!checkMainThread("clap_host_posix_fd_support.register_fd") || fd < 0 || getHost() == nullptr)
        return false;
    // A descriptor can be registered only once; changing its flags is done through modify_fd.
    for (const FdWatch& watch : fdWatches) {
        if (watch.fd == fd)
            return false;
    }
    if (fdWatches.size() >= kMaxFdWatches) {
        logError(String("CLAP: refused a plug-in file descriptor: too many descriptors registered"));
        return false;
    }
    int32_t watchId;
    try {
        watchId = getHost()->addFileDescriptorWatch(fd, watchEventsOf(flags),
                                                    [this, fd](uint32_t ready) { onFdReady(fd, fdFlagsOf(ready)); });
    } catch (const base::core::Exception& failure) {
        logError(failure.getMessage());
        return false;
    }
    fdWatches.push_back(FdWatch{fd, watchId});
    // What the toolkit read into its queue before it registered is served too.
    serveFdsSoon(fd);
    return true;
}

bool ClapPluginInstance::hostModifyFd(int fd, uint32_t flags)
{
    if (!checkMainThread("clap_host_posix_fd_support.modify_fd") || getHost() == nullptr)
        return false;
    // Watches are found by descriptor. An unknown descriptor gives false, and so does a failing
    // host.
    for (const FdWatch& watch : fdWatches) {
        if (watch.fd == fd)
            return getHost()->modifyFileDescriptorWatch(watch.watchId, watchEventsOf(flags));
    }
    return false;
}

bool ClapPluginInstance::hostUnregisterFd(int fd)
{
    if (!checkMainThread("clap_host_posix_fd_support.unregister_fd"))
        return false;
    // Descriptors in the list are unique, so the first match is the only one: its loop watch is
    // removed and then the entry itself.
    for (auto it = fdWatches.begin(); it != fdWatches.end(); ++it) {
        if (it->fd != fd)
            continue;
        if (getHost() != nullptr)
            getHost()->removeFileDescriptorWatch(it->watchId);
        fdWatches.erase(it);
        return true;
    }
    return false;
}

void ClapPluginInstance::onFdReady(int fd, uint32_t flags)
{
    queryExtensions();
    const clap_plugin_posix_fd_support* fds = posixFdSupportExtension;
    const clap_plugin* plugin = clapPlugin;
    if (plugin == nullptr || fds == nullptr || fds->on_fd == nullptr)
        return;
    // Only the outermost call clears the flag. If on_fd leads to another on_fd, the flag stays set
    // until the first one returns, and serveFdsSoon reads it.
    const bool outer = !insideOnFd;
    insideOnFd = true;
    clapPluginCallVoid([&] { fds->on_fd(plugin, fd, flags); });
    if (outer)
        insideOnFd = false;
}

void ClapPluginInstance::serveFdsSoon(int fd)
{
    // Editor calls the plug-in makes happen from its own on_fd do not ask again: a plug-in that
    // resizes on every event must not keep the idle host busy.
    if (insideOnFd || getHost() == nullptr || !getHost()->isMainThread())
        return;
    // A negative fd serves every watch; any other value serves only that descriptor's watch.
    for (const FdWatch& watch : fdWatches) {
        if (fd < 0 || watch.fd == fd)
            getHost()->serveSocketWatch(watch.watchId);
    }
}

void ClapPluginInstance::unregisterTimersAndDescriptors()
{
    PluginHost* owner = getHost();
    // Without a host there is no loop to remove anything from, and only the lists are cleared.
    if (owner != nullptr) {
        for (clap_id id : timerIds)
            owner->removeTimer(static_cast<int32_t>(id));
        for (const FdWatch& watch : fdWatches)
            owner->removeFileDescriptorWatch(watch.watchId);
    }
    // Cleared in every case, so a later register starts from empty lists.
    timerIds.clear();
    fdWatches.clear();
}
