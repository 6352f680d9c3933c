#pragma once
// The test plug-in's information extensions (note names, remote controls, track and voice info
// in TestPluginNotes.cpp; mini curve display, gain-adjustment metering, project location and
// render in TestPluginDisplay.cpp) and the probe that scripts them (TestPluginProbe.h).
// One TestPluginInfo per plug-in object, touched on the main thread only.
#include <cstdint>
#include <vector>

#include "TestPluginProbe.h"
#include "clap/abi/Plugin.h"
#include "clap/abi/ext/NoteName.h"
#include "clap/abi/ext/ProjectLocation.h"
#include "clap/abi/ext/RemoteControls.h"
#include "clap/abi/ext/VoiceInfo.h"

namespace zelvor::testplugin {

// Which tables the plug-in offers: none, complete ones, ones with null functions, or complete
// ones whose functions throw (except render.set, a call whose escape ends a host).
enum class InfoKind { None, Complete, Partial, Throwing };

struct TestPluginInfo {
    InfoKind kind = InfoKind::None;
    const clap_host* host = nullptr;
    void (*reentrantCall)(const clap_host* host) = nullptr;
    uint32_t reentrantWhere = 0;

    // Calls the scripted host callback when `where` is one of the scripted places.
    void reenter(uint32_t where) const
    {
        if (reentrantCall != nullptr && (reentrantWhere & where) != 0) reentrantCall(host);
    }

    std::vector<clap_note_name> names;
    uint32_t claimedNames = 0;
    std::vector<clap_remote_controls_page> pages;
    uint32_t claimedPages = 0;
    clap_voice_info voice{1, 1, 0};
    bool voiceAnswer = true;
    uint32_t curveCount = 2;
    uint32_t renderAnswer = 2;
    double gainAdjustment = -3.0;

    uint32_t trackInfoChanges = 0;
    uint32_t observedCalls = 0;
    bool observed = false;
    uint32_t renderCalls = 0;
    int32_t renderMode = -1;
    uint32_t locationCalls = 0;
    std::vector<clap_project_location_element> location;
};

// The plug-in object's info, or null.
TestPluginInfo* infoOf(const clap_plugin* plugin) noexcept;

// The plug-in extension tables of each file for id, or null.
const void* notesExtension(InfoKind kind, const char* id) noexcept;
const void* displayExtension(InfoKind kind, const char* id) noexcept;

}  // namespace zelvor::testplugin

namespace zelvor::testplugin {

// Every information table (and the probe) the plug-in offers for id, or null.
const void* infoExtension(InfoKind kind, const char* id) noexcept;

}  // namespace zelvor::testplugin
