// The probe of the test plug-in's information extensions (see TestPluginProbe.h).
#include "TestPluginProbe.h"

#include <cstring>

#include "TestPluginInfo.h"

namespace zelvor::testplugin {

namespace {

// Stores the copied names and the claimed count apart, so the two may differ: 2 names copied with
// a claimed count of 5 are kept as 2 and 5. If `infoOf` finds no info for the plug-in, nothing is
// stored.
void setNoteNames(const clap_plugin* plugin, const clap_note_name* names, uint32_t count, uint32_t claimed) {
    if (TestPluginInfo* info = infoOf(plugin)) {
        // A null array gives an empty list whatever `count` is, because the end pointer becomes
        // `names + 0`.
        info->names.assign(names, names + (names != nullptr ? count : 0));
        info->claimedNames = claimed;
    }
}

// Does the same as `setNoteNames`, for remote-control pages.
void setPages(const clap_plugin* plugin, const clap_remote_controls_page* pages, uint32_t count, uint32_t claimed) {
    if (TestPluginInfo* info = infoOf(plugin)) {
        // A null `pages` array with a count of 3 still stores no pages.
        info->pages.assign(pages, pages + (pages != nullptr ? count : 0));
        info->claimedPages = claimed;
    }
}

// Keeps the record and the answer flag side by side, so a test can store a record and still make
// `get` answer false.
void setVoiceInfo(const clap_plugin* plugin, clap_voice_info voice, bool answer) {
    if (TestPluginInfo* info = infoOf(plugin)) {
        info->voice = voice;
        info->voiceAnswer = answer;
    }
}

void setCurves(const clap_plugin* plugin, uint32_t count, uint32_t answer) {
    if (TestPluginInfo* info = infoOf(plugin)) {
        info->curveCount = count;
        info->renderAnswer = answer;
    }
}

void setGainAdjustment(const clap_plugin* plugin, double decibels) {
    if (TestPluginInfo* info = infoOf(plugin)) info->gainAdjustment = decibels;
}

// Replaces any earlier callback and bit set; `where` 0 stores a callback that no function named by
// the bits will call.
void setReentrantCall(const clap_plugin* plugin, void (*call)(const clap_host*), uint32_t where) {
    if (TestPluginInfo* info = infoOf(plugin)) {
        info->reentrantCall = call;
        info->reentrantWhere = where;
    }
}

// This and the other readers below answer a neutral value (0, false, or -1 for the mode) when
// `infoOf` finds no info, so a test never reads through a null pointer.
uint32_t trackInfoChanges(const clap_plugin* plugin) {
    TestPluginInfo* info = infoOf(plugin);
    return info != nullptr ? info->trackInfoChanges : 0;
}

uint32_t observedCalls(const clap_plugin* plugin) {
    TestPluginInfo* info = infoOf(plugin);
    return info != nullptr ? info->observedCalls : 0;
}

bool isObserved(const clap_plugin* plugin) {
    TestPluginInfo* info = infoOf(plugin);
    return info != nullptr && info->observed;
}

uint32_t renderCalls(const clap_plugin* plugin) {
    TestPluginInfo* info = infoOf(plugin);
    return info != nullptr ? info->renderCalls : 0;
}

int32_t renderMode(const clap_plugin* plugin) {
    TestPluginInfo* info = infoOf(plugin);
    return info != nullptr ? info->renderMode : -1;
}

uint32_t locationCount(const clap_plugin* plugin) {
    TestPluginInfo* info = infoOf(plugin);
    return info != nullptr ? uint32_t(info->location.size()) : 0;
}

uint32_t locationCalls(const clap_plugin* plugin) {
    TestPluginInfo* info = infoOf(plugin);
    return info != nullptr ? info->locationCalls : 0;
}

// Fails without touching `*element` when the index is at or past the stored count, e.g. index 2
// with 2 stored elements.
bool locationElement(const clap_plugin* plugin, uint32_t index, clap_project_location_element* element) {
    TestPluginInfo* info = infoOf(plugin);
    if (info == nullptr || element == nullptr || index >= info->location.size()) return false;
    *element = info->location[index];
    return true;
}

}  // namespace

// The table's entries are positional, so their order must match the member order of
// `TestPluginProbe`; reordering either side silently swaps functions of the same signature.
const void* infoExtension(InfoKind kind, const char* id) noexcept {
    static const TestPluginProbe probe = {&setNoteNames,    &setPages,      &setVoiceInfo,  &setCurves,
                                          &setGainAdjustment, &setReentrantCall, &trackInfoChanges, &observedCalls, &isObserved,
                                          &renderCalls,     &renderMode,    &locationCount, &locationCalls,
                                          &locationElement};
    // `InfoKind::None` answers nothing, not even the probe, so a plug-in of that kind offers no
    // information extension at all.
    if (kind == InfoKind::None || id == nullptr) return nullptr;
    // The probe id is matched before the notes and display lookups, so it wins over them for any
    // other kind.
    if (std::strcmp(id, kProbeExtensionId) == 0) return &probe;
    if (const void* extension = notesExtension(kind, id)) return extension;
    return displayExtension(kind, id);
}

}  // namespace zelvor::testplugin
