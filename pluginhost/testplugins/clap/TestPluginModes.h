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
//                        unmap it. Without a display set_parent answers false.
//   kEditorNoTitleId     the same editor without suggest_title.
//   kEditorFloatingOnlyId the editor supports only floating windows; get_preferred_api fails.
//   kEditorNoPreferenceId embedded and floating supported; get_preferred_api fails.
//   kEditorTooNarrowId   get_size answers 9 x 300.
//   kEditorTooTallId     get_size answers 800 x 16001.
//   kEditorFixedSizeId   can_resize answers false; set_size fails.
//   kGarbageId           reports broken sizes and texts: 70000 parameters (index 6 repeats the
//                        id kParamGain; names of index >= 7 fill all 256 bytes without a NUL),
//                        value_to_text fills the whole buffer without a NUL, audio and note port
//                        counts of UINT32_MAX for inputs (only index 0 answers; its name has no
//                        NUL), latency UINT32_MAX.
//
// Parameters of the gain (ids):
//   kParamGain    "Gain", -24..24 dB, default 0, automatable and modulatable; text "6.00 dB".
//   kParamMode    "Mode", stepped enum 0..2, texts "Clean", "Warm", "Hot" (no audio effect).
//   kParamBypass  "Bypass", stepped 0..1, bypass flag, texts "Off", "On".
//   kParamAction  "Test action", hidden stepped 0..kActionLast: a value event with a non-zero
//                 value runs that action (below) at once, inside process() or params.flush().
//   kParamPoolTasks "Pool tasks" (read-only): tasks run by the last thread-pool action.
//   kParamCallbacks "Main-thread callbacks" (read-only): on_main_thread calls so far.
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
inline constexpr char kEditorId[] = "com.zelvor.test.editor";
inline constexpr char kEditorNoTitleId[] = "com.zelvor.test.editor-no-title";
inline constexpr char kEditorFloatingOnlyId[] = "com.zelvor.test.editor-floating-only";
inline constexpr char kEditorNoPreferenceId[] = "com.zelvor.test.editor-no-preference";
inline constexpr char kEditorTooNarrowId[] = "com.zelvor.test.editor-too-narrow";
inline constexpr char kEditorTooTallId[] = "com.zelvor.test.editor-too-tall";
inline constexpr char kEditorFixedSizeId[] = "com.zelvor.test.editor-fixed-size";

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
};
inline constexpr uint32_t kParamCount = 6;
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
    kActionLast = kActionSysexThenFlood,
};

inline constexpr uint32_t kOversizedEventSize = 2048;
inline constexpr uint32_t kManyEventsCount = 600;
inline constexpr uint32_t kFloodEventCount = 1000;
inline constexpr uint8_t kSysexPayload[16] = {0xF0, 0x7D, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 0xF7};

inline constexpr uint32_t kChangedLatency = 256;
inline constexpr uint32_t kPoolTaskCount = 4;
inline constexpr char kHangLogText[] = "test plug-in: hanging in process";

inline constexpr uint32_t kStateVersion = 1;
inline constexpr uint32_t kStateMaxCount = 64;

}  // namespace zelvor::testplugin
