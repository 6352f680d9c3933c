#pragma once
// The project's CLAP test plug-in (ZelvorTestPlugin.clap): what it offers and how a test makes
// it behave or misbehave. Tests of the CLAP hosting include this header for the ids below; the
// plug-in itself is built only from our CLAP declarations (pluginhost/lib/clap/abi).
//
// Plug-ins of the module (one factory, one descriptor each, in this order):
//   kGainId              well-behaved stereo gain: audio ports 1 in / 1 out (stereo, main,
//                        in-place pair), note ports 1 in / 1 out (CLAP and MIDI dialects; note,
//                        expression and MIDI events are echoed to the output), parameters,
//                        state, latency, thread-pool use. Features "audio-effect", "stereo".
//   kOldVersionId        the same plug-in behind a descriptor of CLAP version 0.9.0 (a host
//                        skips it when listing).
//   kInitFailsId         clap_plugin.init answers false.
//   kActivateFailsId     clap_plugin.activate answers false.
//   kCallsHostInCreateId calls host get_extension("clap.log") and request_callback from inside
//                        create_plugin, before the plug-in object is handed out.
//   kNoStateId           the gain without the "clap.state" extension.
//   kEditorId            the gain with an editor ("clap.gui", window API "x11", embedded only,
//                        preferred embedded): on set_parent it opens its own Xlib connection
//                        and puts a child window of kEditorWidth x kEditorHeight, filled with
//                        kEditorColour by the server (no drawing, so it needs no timer), into
//                        the host's window; resizable (adjust_size clamps to kEditorMinSize..
//                        kEditorMaxSize), set_size resizes the child, show and hide map and
//                        unmap it. Without a display set_parent answers false. Every editor
//                        variant offers the probe kEditorProbeExtensionId (TestPluginGui.h),
//                        which reads back the scale set_scale was given.
//   kEditorNoTitleId     the same editor without suggest_title.
//   kEditorFloatingOnlyId the editor supports only floating windows; get_preferred_api fails.
//   kEditorNoPreferenceId embedded and floating supported; get_preferred_api fails.
//   kEditorTooNarrowId   get_size answers 9 x 300.
//   kEditorTooTallId     get_size answers 800 x 16001.
//   kEditorFixedSizeId   can_resize answers false; set_size fails.
//   kEditorToolkitId     the editor as editor toolkits build it: gui.create opens the plug-in's
//                        own X connection and uses it without a check, so without a display it
//                        crashes inside create. Embedded and floating supported, preferred
//                        embedded.
//   kEditorXEmbedId      the editor as toolkits that embed as XEmbed clients build it: set_parent
//                        opens its own X connection, creates its child window unmapped and
//                        without a background, sets _XEMBED_INFO {version 0, flags 0}, reads
//                        what the server sent so far into its Xlib queue (XSync), and registers
//                        the connection with the host's "clap.posix-fd-support"; its on_fd
//                        serves the queue: it maps the window only on XEMBED_EMBEDDED_NOTIFY or
//                        on the PropertyNotify of its own _XEMBED_INFO, and fills the window with
//                        kEditorColour on Expose. show maps it only once it was embedded.
//   kEditorXEmbedNotifiedId the same XEmbed client, which maps its window only on
//                        XEMBED_EMBEDDED_NOTIFY and makes no X call between the registration and
//                        that message (set_size only records the size until then, since even an
//                        XFlush reads what arrived into the Xlib queue): the message stays on the
//                        connection, so the embedder alone shows it.
//   kEditorServedId      the same window without _XEMBED_INFO (so no embedder acts on it): it
//                        selects only its property changes and exposures, names itself
//                        (WM_NAME), reads the PropertyNotify into its Xlib queue (XSync) and
//                        registers the connection; on_fd maps the window only on that
//                        PropertyNotify. Nothing else comes on the connection before the window
//                        is mapped, so only a host that calls on_fd on a registered connection
//                        without readiness (its descriptor serving) shows it.
//   kEditorBlockingSocketId the editor of kEditorId that, once its window is in place
//                        (set_parent), also makes a socket pair to stand for a helper process,
//                        keeps both ends blocking and registers one for reading; on_fd reads a
//                        byte of it without checking, so a call with nothing pending never
//                        returns. Nothing is ever written to the pair.
//   kRescanValuesInGetValueId  the gain whose params.get_value asks the host for
//                        params.rescan(VALUES) on every call (on the main thread, as CLAP allows).
//   kRescanAllInGetValueId     the same with params.rescan(ALL).
//   kGarbageId           reports broken sizes and texts: 70000 parameters (index 6 repeats the
//                        id kParamGain; names of index >= 7 fill all 256 bytes without a NUL),
//                        value_to_text fills the whole buffer without a NUL, audio and note port
//                        counts of UINT32_MAX for inputs (only index 0 answers; its name has no
//                        NUL), latency UINT32_MAX.
//   kInfoId              the gain with the information extensions (TestPluginInfo.h): note
//                        names ("clap.note-name"), remote-control pages (published id only),
//                        track info (draft id only), voice info, mini curve display, gain-
//                        adjustment metering, project location, render (hard real-time), and the
//                        probe (TestPluginProbe.h) that scripts their answers and records what
//                        the host told the plug-in. By default: no note names, no pages, voice
//                        info 1/1, 2 curves rendered, gain adjustment -3 dB.
//   kInfoPartialId       the same tables with functions left null (note_name.get,
//                        remote_controls.count, track_info.changed, voice_info.get,
//                        mini_curve_display.get_axis_name, gain_adjustment_metering.get,
//                        project_location.set, render.has_hard_realtime_requirement).
//   kInfoThrowingId      the same tables whose functions throw std::runtime_error (all but
//                        render.set and get_axis_name).
//   kHostUndoId          the gain (with state) that takes part in the host's undo: asks for the
//                        host's "clap.undo/4" in init, offers clap.undo_delta (deltas of
//                        kUndoDeltaFormat, persistent; it can use that version only),
//                        clap.undo_context, clap.preset-load/2 (from_location records location and
//                        load key; a key that is a number becomes the gain in dB) and the test
//                        driver of TestPluginDriver.h.
//
// Lab plug-ins (TestPluginLab.cpp), listed after the ones above. Each journals the host's calls
// ("activate 48000 512 512", "render 0", "set_active in 1 0 32", "stop_processing",
// "deactivate", "mapping 13 1 255,10,20,30 label desc", "automation 13 2 255,1,2,3", "flush";
// entries end with '\n') for the extension kLabJournalExtension:
//   kLabId               audio inputs: "In A" 2 ch main, "In B" 2 ch flagged main, index 2 whose
//                        get fails, "In D" 1 ch; one output "Out" 2 ch main. Audio-ports
//                        activation (set_active refuses input index 3), render, voice info
//                        {0, 0}, param indication, params origin (kLabParamHuge: 0.0), flush
//                        events (pushes values kLabParamWide = 40 and id 99, a gesture begin and a
//                        note-on). Note input port with the CLAP and MIDI dialects.
//                        Parameters by index: 0-2 id 7 (three times), 3 kLabParamToggle stepped
//                        0..1, 4 kLabParamWide stepped -10..100, 5 kLabParamFlat 5..5, 6
//                        kLabParamHuge -1e12..1e12, 7 kLabParamBypass stepped bypass 0..1, 8 get_info
//                        fails, 9 kLabParamPoly modulatable per key and channel with a Latin-1
//                        name "Pol\xFF", 10 kLabParamNaN with a NaN range. Texts "v=<value>"
//                        (%g), the toggle "Off"/"On"; text_to_value reads a number, refuses others.
//   kLabDialectMidiMpeId first note input port supports MIDI and MPE.
//   kLabDialectMidiId    ... MIDI only.
//   kLabDialectNoneId    ... no dialect at all.
//   kLabNoNotePortsId    note ports extension with no ports.
//   kLabManyPortsId      130 mono audio inputs with the activation extension.
//   kLabVoices84Id       voice info {count 8, capacity 4, overlapping notes}.
//   kMeteringId          the gain with clap.gain-adjustment-metering: get answers the gain in
//                        dB in force (modulation included), NaN while bypassed.
//   kHostProbeId         does nothing itself: offers timer-support, posix-fd-support and
//                        thread-pool and hands every host call into it (timers, descriptors,
//                        tasks, on_main_thread, activate) to a listener the test installs
//                        through its own extension (TestPluginHostProbe.h).
//
// Parameters of the gain (ids):
//   kParamGain    "Gain", -24..24 dB, default 0, automatable and modulatable; text "6.00 dB".
//   kParamMode    "Mode", stepped enum 0..2, texts "Clean", "Warm", "Hot" (no audio effect).
//   kParamBypass  "Bypass", stepped 0..1, bypass flag, texts "Off", "On".
//   kParamAction  "Test action", hidden stepped 0..kActionLast: a value event with a non-zero
//                 value runs that action (below) at once, inside process() or params.flush().
//   kParamPoolTasks "Pool tasks" (read-only): tasks run by the last thread-pool action.
//   kParamCallbacks "Main-thread callbacks" (read-only): on_main_thread calls so far.
//   kParamMenuKinds "Context menu kinds" (read-only): the items the host's context-menu
//                 populate put into the plug-in's builder, one decimal digit per item (its CLAP
//                 item kind + 1) in menu order, first item most significant, at most 9 items:
//                 entry, check entry, separator, title read 1236. 0 for an empty menu, -1 when
//                 populate answered false or the host offers no "clap.context-menu/1".
//   kParamMenuPerformed "Context menu action" (read-only): the action id the plug-in last
//                 passed to the host's perform; -1 when it had no entry to run.
//   kParamMenuResult "Context menu result" (read-only): what the last popup or nesting action
//                 found (below).
//
// Actions (value of kParamAction), all run on the thread that delivers the event:
//   kActionRequestRestart, kActionRequestProcess, kActionRequestCallback: the clap_host request.
//   kActionChangeLatency  latency becomes 256 samples (0 again on the next use); on the next
//                         on_main_thread the plug-in calls host latency.changed and
//                         request_restart. Started with request_callback.
//   kActionUseThreadPool  host thread_pool.request_exec(4) (the plug-in runs the four tasks
//                         itself when refused); then an output value event of kParamPoolTasks
//                         with the number of tasks run.
//   kActionEmitParamEvents output gesture begin, value 6.0 dB, gesture end of kParamGain at
//                         the event's time; the gain takes that value.
//   kActionRequestFlush   host params.request_flush (misuse when called from process()).
//   kActionMainThreadCallsFromAudio host params.rescan(VALUES) and latency.changed from the
//                         calling thread (misuse on the audio thread).
//   kActionUnsortedEvents output note-ons (key 60, channel 0) at times 10, 5, 20.
//   kActionCrash          writes through a null pointer.
//   kActionAbort          std::abort().
//   kActionHang           logs kHangLogText at ERROR through the host's clap.log (when offered),
//                         then sleeps forever.
//   kActionThrow          throws std::runtime_error out of the plug-in's process().
//   kActionCallsFromOwnThread a thread of the plug-in's own calls host params.rescan(VALUES),
//                         latency.changed and request_callback; joined before returning.
//   kActionOversizedEvent output a note-on whose header claims kOversizedEventSize bytes,
//                         then a normal note-on at the same time.
//   kActionManyEvents     output kManyEventsCount note-ons (40 bytes each) at the event's time.
//   kActionSysexThenFlood output a SysEx of kSysexPayload (16 bytes), then kFloodEventCount
//                         note-ons, more than 0x6000 bytes in all.
//   kActionMenuPopulate   host context_menu.populate for kParamGain with the plug-in's own
//                         builder (labels copied up to 256 bytes); the received menu is kept
//                         and kParamMenuKinds set.
//   kActionMenuPerform    host context_menu.perform for kParamGain with the action id of the
//                         first enabled entry or check entry of the kept menu; kParamMenuPerformed.
//   kActionMenuPopup      host context_menu.can_popup, then popup for kParamGain on screen 0 at
//                         (kMenuPopupX, kMenuPopupY); kParamMenuResult 1 when both answered true.
//   kActionMenuNested     populate whose builder, on the first item it receives at each level,
//                         asks for the same menu again, down to kMaxMenuNesting levels;
//                         kParamMenuResult is the deepest level whose populate answered true
//                         (0 when the outermost did not).
//
// A MIDI event 0xBF kActionController <action> (control change on channel 16) runs that
// action too, at its time, in place of being echoed: tests reach the actions through the note
// path, without a parameter list.
//
// State (clap.state), little-endian: "ZTPS", uint32 version (kStateVersion), uint32 count
// (at most kStateMaxCount), then count x (uint32 parameter id, float64 value). Loading refuses
// a wrong magic, an unknown version, a count above the maximum, a short stream and NaN values;
// unknown ids are skipped, values are clamped to their range.
#include <cstdint>

namespace zelvor::testplugin {

inline constexpr char kGainId[] = "com.zelvor.test.gain";
inline constexpr char kOldVersionId[] = "com.zelvor.test.old-version";
inline constexpr char kInitFailsId[] = "com.zelvor.test.init-fails";
inline constexpr char kActivateFailsId[] = "com.zelvor.test.activate-fails";
inline constexpr char kCallsHostInCreateId[] = "com.zelvor.test.calls-host-in-create";
inline constexpr char kNoStateId[] = "com.zelvor.test.no-state";
inline constexpr char kGarbageId[] = "com.zelvor.test.garbage";
inline constexpr char kInfoId[] = "com.zelvor.test.info";
inline constexpr char kInfoPartialId[] = "com.zelvor.test.info-partial";
inline constexpr char kInfoThrowingId[] = "com.zelvor.test.info-throwing";
inline constexpr char kHostUndoId[] = "com.zelvor.test.host-undo";

inline constexpr char kLabId[] = "com.zelvor.test.lab";
inline constexpr char kLabDialectMidiMpeId[] = "com.zelvor.test.lab.dialect-midi-mpe";
inline constexpr char kLabDialectMidiId[] = "com.zelvor.test.lab.dialect-midi";
inline constexpr char kLabDialectNoneId[] = "com.zelvor.test.lab.dialect-none";
inline constexpr char kLabNoNotePortsId[] = "com.zelvor.test.lab.no-note-ports";
inline constexpr char kLabManyPortsId[] = "com.zelvor.test.lab.many-ports";
inline constexpr char kLabVoices84Id[] = "com.zelvor.test.lab.voices-8-4";
inline constexpr uint32_t kLabManyPortsCount = 130;

// The lab's journal: read copies up to capacity bytes (no NUL) and answers the journal's full
// length; clear empties it. flushOnStop hands the plug-in a host "clap.params" table whose
// request_flush it then calls from inside stop_processing (a call on the audio thread).
inline constexpr char kLabJournalExtension[] = "com.zelvor.test.lab-journal";
struct LabJournal {
    uint32_t (*read)(const void* plugin, char* buffer, uint32_t capacity);
    void (*clear)(const void* plugin);
    void (*flushOnStop)(const void* plugin, const void* hostParams);
};

enum LabParamId : uint32_t {
    kLabParamDuplicate = 7,
    kLabParamToggle = 10,
    kLabParamWide = 11,
    kLabParamFlat = 12,
    kLabParamHuge = 13,
    kLabParamBypass = 14,
    kLabParamPoly = 15,
    kLabParamNaN = 16,
};
inline constexpr uint32_t kLabParamCount = 11;
inline constexpr char kMeteringId[] = "com.zelvor.test.metering";
inline constexpr char kHostProbeId[] = "com.zelvor.test.host-probe";
inline constexpr char kEditorId[] = "com.zelvor.test.editor";
inline constexpr char kEditorNoTitleId[] = "com.zelvor.test.editor-no-title";
inline constexpr char kEditorFloatingOnlyId[] = "com.zelvor.test.editor-floating-only";
inline constexpr char kEditorNoPreferenceId[] = "com.zelvor.test.editor-no-preference";
inline constexpr char kEditorTooNarrowId[] = "com.zelvor.test.editor-too-narrow";
inline constexpr char kEditorTooTallId[] = "com.zelvor.test.editor-too-tall";
inline constexpr char kEditorFixedSizeId[] = "com.zelvor.test.editor-fixed-size";
inline constexpr char kEditorToolkitId[] = "com.zelvor.test.editor-toolkit";
inline constexpr char kEditorXEmbedId[] = "com.zelvor.test.editor-xembed";
inline constexpr char kEditorXEmbedNotifiedId[] = "com.zelvor.test.editor-xembed-notified";
inline constexpr char kEditorServedId[] = "com.zelvor.test.editor-served";
inline constexpr char kEditorBlockingSocketId[] = "com.zelvor.test.editor-blocking-socket";
inline constexpr char kRescanValuesInGetValueId[] = "com.zelvor.test.rescan-values-in-get-value";
inline constexpr char kRescanAllInGetValueId[] = "com.zelvor.test.rescan-all-in-get-value";

// The editor's first size, size limits and colour (0xRRGGBB).
inline constexpr uint32_t kEditorWidth = 320;
inline constexpr uint32_t kEditorHeight = 200;
inline constexpr uint32_t kEditorMinSize = 100;
inline constexpr uint32_t kEditorMaxSize = 2000;
inline constexpr uint32_t kEditorColour = 0x2080C0;

inline constexpr char kVendor[] = "Zelvor Test";
inline constexpr char kVersion[] = "1.0.0";

enum ParamId : uint32_t {
    kParamGain = 1,
    kParamMode = 2,
    kParamBypass = 3,
    kParamAction = 90,
    kParamPoolTasks = 91,
    kParamCallbacks = 92,
    kParamMenuKinds = 93,
    kParamMenuPerformed = 94,
    kParamMenuResult = 95,
};
inline constexpr uint32_t kParamCount = 9;
inline constexpr uint32_t kGarbageParamCount = 70000;

enum Action : int {
    kActionNone = 0,
    kActionRequestRestart = 1,
    kActionRequestProcess = 2,
    kActionRequestCallback = 3,
    kActionChangeLatency = 4,
    kActionUseThreadPool = 5,
    kActionEmitParamEvents = 6,
    kActionRequestFlush = 7,
    kActionMainThreadCallsFromAudio = 8,
    kActionUnsortedEvents = 9,
    kActionCrash = 10,
    kActionAbort = 11,
    kActionHang = 12,
    kActionThrow = 13,
    kActionCallsFromOwnThread = 14,
    kActionOversizedEvent = 15,
    kActionManyEvents = 16,
    kActionSysexThenFlood = 17,
    kActionMenuPopulate = 18,
    kActionMenuPerform = 19,
    kActionMenuPopup = 20,
    kActionMenuNested = 21,
    kActionLast = kActionMenuNested,
};

inline constexpr uint32_t kOversizedEventSize = 2048;
inline constexpr uint32_t kManyEventsCount = 600;
inline constexpr uint32_t kFloodEventCount = 1000;
inline constexpr uint8_t kSysexPayload[16] = {0xF0, 0x7D, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 0xF7};

inline constexpr uint8_t kActionStatus = 0xBF;
inline constexpr uint8_t kActionController = 119;

inline constexpr uint32_t kChangedLatency = 256;
inline constexpr uint32_t kPoolTaskCount = 4;
inline constexpr char kHangLogText[] = "test plug-in: hanging in process";
inline constexpr int32_t kMenuPopupX = 10;
inline constexpr int32_t kMenuPopupY = 20;
inline constexpr uint32_t kMaxMenuNesting = 16;

inline constexpr uint32_t kStateVersion = 1;
inline constexpr uint32_t kStateMaxCount = 64;

// Undo deltas of kHostUndoId: 16 bytes, float64 gain before and after the change.
inline constexpr uint32_t kUndoDeltaFormat = 3;
inline constexpr uint32_t kUndoDeltaSize = 16;

}  // namespace zelvor::testplugin
