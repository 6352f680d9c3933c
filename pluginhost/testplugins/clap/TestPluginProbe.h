#pragma once
// A plug-in extension that only the project's test plug-in offers (id kProbeExtensionId): tests
// use it to script what the plug-in answers to the host's information queries (note names,
// remote-control pages, voice info, curves) and to read back what the host told the plug-in
// (track-info changes, observed curves, render mode, project location). Main thread only, like
// the extensions it scripts.
#include <cstdint>

#include "clap/abi/Plugin.h"
#include "clap/abi/ext/NoteName.h"
#include "clap/abi/ext/ProjectLocation.h"
#include "clap/abi/ext/RemoteControls.h"
#include "clap/abi/ext/VoiceInfo.h"

namespace zelvor::testplugin {

inline constexpr char kProbeExtensionId[] = "com.zelvor.test.probe";

// Where the plug-in calls the scripted host callback back, from inside its own function.
enum ReentrantCall : uint32_t {
    kReenterNoteNameGet = 1,
    kReenterRemoteControlsGet = 2,
    kReenterCurveRender = 4,
    kReenterVoiceInfoGet = 8,
};

struct TestPluginProbe {
    // Note names: count() answers claimedCount; get(i) copies names[i] for i < count, else false.
    void (*set_note_names)(const clap_plugin* plugin, const clap_note_name* names, uint32_t count,
                           uint32_t claimedCount);
    // Remote-control pages, the same way.
    void (*set_pages)(const clap_plugin* plugin, const clap_remote_controls_page* pages, uint32_t count,
                      uint32_t claimedCount);
    // voice_info.get answers info (or false when answer is false).
    void (*set_voice_info)(const clap_plugin* plugin, clap_voice_info info, bool answer);
    // mini curve display: get_curve_count answers curveCount; render fills each curve it is given
    // (curve c, value v: 1000 * (c + 1) + v, kind GAIN_RESPONSE) and answers renderAnswer.
    void (*set_curves)(const clap_plugin* plugin, uint32_t curveCount, uint32_t renderAnswer);
    // gain_adjustment_metering.get answers this.
    void (*set_gain_adjustment)(const clap_plugin* plugin, double decibels);

    // From now on the plug-in calls call(its host) inside each function named in where (bits of
    // ReentrantCall), as a plug-in that announces a change while the host is
    // reading would.
    void (*set_reentrant_call)(const clap_plugin* plugin, void (*call)(const clap_host* host), uint32_t where);

    uint32_t (*track_info_changes)(const clap_plugin* plugin);
    // set_observed calls so far and the last value.
    uint32_t (*observed_calls)(const clap_plugin* plugin);
    bool (*is_observed)(const clap_plugin* plugin);
    uint32_t (*render_calls)(const clap_plugin* plugin);
    // The last mode given to render.set, -1 before the first.
    int32_t (*render_mode)(const clap_plugin* plugin);
    // The elements of the last project_location.set call (count 0 before the first), copied.
    uint32_t (*location_count)(const clap_plugin* plugin);
    uint32_t (*location_calls)(const clap_plugin* plugin);
    bool (*location_element)(const clap_plugin* plugin, uint32_t index, clap_project_location_element* element);
};

}  // namespace zelvor::testplugin
