// The test plug-in's note names, remote-control pages, track info and voice info, answered
// from what the probe scripted (see TestPluginInfo.h).
#include <cstring>
#include <stdexcept>

#include "TestPluginInfo.h"
#include "clap/abi/ext/TrackInfo.h"

namespace zelvor::testplugin {

namespace {

// Answers the scripted claimedNames, which can differ from the length of names; with no info the
// count is 0.
uint32_t noteNameCount(const clap_plugin* plugin) noexcept {
    TestPluginInfo* info = infoOf(plugin);
    return info != nullptr ? info->claimedNames : 0;
}

// Refuses a null plug-in or output and any index at or past the scripted list. Because the check
// uses names.size() and not claimedNames, a claimed count above the list makes the last gets fail.
// info->reenter runs only after every check passes, so a refused call never triggers it.
bool noteNameGet(const clap_plugin* plugin, uint32_t index, clap_note_name* name) noexcept {
    TestPluginInfo* info = infoOf(plugin);
    if (info == nullptr || name == nullptr || index >= info->names.size()) return false;
    info->reenter(kReenterNoteNameGet);
    *name = info->names[index];
    return true;
}

// Like noteNameCount: claimedPages is answered as scripted and is not checked against the length
// of pages.
uint32_t pagesCount(const clap_plugin* plugin) noexcept {
    TestPluginInfo* info = infoOf(plugin);
    return info != nullptr ? info->claimedPages : 0;
}

// Same rules as noteNameGet: bounds are checked against pages.size(), and reenter runs only when
// the page will be copied.
bool pagesGet(const clap_plugin* plugin, uint32_t index, clap_remote_controls_page* page) noexcept {
    TestPluginInfo* info = infoOf(plugin);
    if (info == nullptr || page == nullptr || index >= info->pages.size()) return false;
    info->reenter(kReenterRemoteControlsGet);
    *page = info->pages[index];
    return true;
}

// Only counts the calls in trackInfoChanges; a plug-in without info is ignored.
void trackInfoChanged(const clap_plugin* plugin) noexcept {
    if (TestPluginInfo* info = infoOf(plugin)) ++info->trackInfoChanges;
}

// Fails unless the probe set voiceAnswer. Otherwise it runs reenter and then copies the one
// scripted voice.
bool voiceInfoGet(const clap_plugin* plugin, clap_voice_info* voice) noexcept {
    TestPluginInfo* info = infoOf(plugin);
    if (info == nullptr || voice == nullptr || !info->voiceAnswer) return false;
    info->reenter(kReenterVoiceInfoGet);
    *voice = info->voice;
    return true;
}

// None of the throwing functions is noexcept, so the runtime_error leaves through the extension's
// function pointer into the calling host.
[[noreturn]] void fail(const char* what) { throw std::runtime_error(what); }

// Shared as the count of both the throwing note-name table and the throwing remote-controls table.
uint32_t throwingCount(const clap_plugin*) { fail("count"); }
bool throwingNoteNameGet(const clap_plugin*, uint32_t, clap_note_name*) { fail("note_name.get"); }
bool throwingPagesGet(const clap_plugin*, uint32_t, clap_remote_controls_page*) { fail("remote_controls.get"); }
void throwingTrackInfoChanged(const clap_plugin*) { fail("track_info.changed"); }
bool throwingVoiceInfoGet(const clap_plugin*, clap_voice_info*) { fail("voice_info.get"); }

}  // namespace

// Picks one of three tables for each known id. Complete gives working functions, Partial gives
// tables with one or all pointers null, and any other kind but None gives the throwing ones. For
// example, Partial with the note-name id returns a table whose count works but whose get is null.
// None or a null id returns null.
const void* notesExtension(InfoKind kind, const char* id) noexcept {
    static const clap_plugin_note_name noteName = {&noteNameCount, &noteNameGet};
    static const clap_plugin_remote_controls pages = {&pagesCount, &pagesGet};
    static const clap_plugin_track_info trackInfo = {&trackInfoChanged};
    static const clap_plugin_voice_info voiceInfo = {&voiceInfoGet};
    static const clap_plugin_note_name partialNoteName = {&noteNameCount, nullptr};
    static const clap_plugin_remote_controls partialPages = {nullptr, &pagesGet};
    static const clap_plugin_track_info partialTrackInfo = {nullptr};
    static const clap_plugin_voice_info partialVoiceInfo = {nullptr};
    static const clap_plugin_note_name throwingNoteName = {&throwingCount, &throwingNoteNameGet};
    static const clap_plugin_remote_controls throwingPages = {&throwingCount, &throwingPagesGet};
    static const clap_plugin_track_info throwingTrackInfo = {&throwingTrackInfoChanged};
    static const clap_plugin_voice_info throwingVoiceInfo = {&throwingVoiceInfoGet};
    if (kind == InfoKind::None || id == nullptr) return nullptr;
    // Complete maps to 0 and Partial to 1; every remaining kind maps to 2, the throwing row.
    const int table = kind == InfoKind::Complete ? 0 : kind == InfoKind::Partial ? 1 : 2;
    if (std::strcmp(id, CLAP_EXT_NOTE_NAME) == 0) {
        const void* tables[] = {&noteName, &partialNoteName, &throwingNoteName};
        return tables[table];
    }
    // The published id, not the draft one: the host must ask for both.
    if (std::strcmp(id, CLAP_EXT_REMOTE_CONTROLS) == 0) {
        const void* tables[] = {&pages, &partialPages, &throwingPages};
        return tables[table];
    }
    // The draft id only, so a host that asks for the published id alone misses it.
    if (std::strcmp(id, CLAP_EXT_TRACK_INFO_COMPAT) == 0) {
        const void* tables[] = {&trackInfo, &partialTrackInfo, &throwingTrackInfo};
        return tables[table];
    }
    if (std::strcmp(id, CLAP_EXT_VOICE_INFO) == 0) {
        const void* tables[] = {&voiceInfo, &partialVoiceInfo, &throwingVoiceInfo};
        return tables[table];
    }
    // Any id not matched above is unsupported, whatever the kind.
    return nullptr;
}

}  // namespace zelvor::testplugin
