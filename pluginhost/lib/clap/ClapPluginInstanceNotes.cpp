// Note names, remote-control pages, track info and voice info of a CLAP instance: what the
// engine learns of the plug-in through DefineKeyNamesNotification,
// DefineRemoteControlsNotification and the voice info, and what the plug-in learns of the
// engine channel it sits on.
//
// Threads: the plug-in is read on the main thread only. The host callbacks may come on any
// thread; changed, suggest_page and voice_info.changed report a wrong thread and carry out their
// work on the main thread; track_info.get refuses other threads.
#include <cstdio>
#include <cstring>

#include "base/core/StringBuilder.h"
#include "clap/ClapCallBoundary.h"
#include "clap/ClapPluginInstance.h"
#include "protocol/AllNotifications.h"

using base::core::String;
using base::core::StringBuilder;

namespace {

// A plug-in's fixed-size text field, read up to its end when the terminator is missing. Text
// that is not UTF-8 is read as Latin-1, so decoding never throws into the plug-in's call.
template <size_t N>
String fieldText(const char (&field)[N])
{
    // memchr looks only within the N bytes of the array, so the text ends at the first NUL or at
    // the array's end. For example, a char[64] holding "Kick" followed by NUL gives length 4, and
    // 64 non-zero bytes give length 64 with nothing read beyond the field.
    const void* end = std::memchr(field, 0, N);
    const size_t length = end != nullptr ? static_cast<size_t>(static_cast<const char*>(end) - field) : N;
    return PluginInstance::decodePluginText(field, static_cast<int32_t>(length));
}

// Accepts 0..127 and -1, the value getKeyName looks up as its wildcard entry. So 128 and -2 are
// rejected.
bool isMidiRangeOrWildcard(int32_t value)
{
    return value >= -1 && value <= 127;
}

// Sets a flag for the length of a scope, also when the scope ends by an exception.
class FlagScope
{
public:
    // The destructor sets the flag to false, not back to its earlier value. Every user checks that
    // the flag is false before creating a FlagScope on it.
    explicit FlagScope(bool& flag) : mFlag(flag) { mFlag = true; }
    ~FlagScope() { mFlag = false; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    // This is a reference, so the flag must outlive the scope. Here every flag is a member of the
    // instance.
    bool& mFlag;
};

}  // namespace

// ---- Note names -----------------------------------------------------------------------------

void ClapPluginInstance::scanNoteNames()
{
    // The plug-in may announce a change while answering count or get during a running scan. In
    // that case this call only marks the running pass as stale, and the loop below repeats it
    // instead of recursing into a nested scan.
    if (noteNamesScanning) {
        noteNamesChangedWhileScanning = true;
        return;
    }
    FlagScope scanning(noteNamesScanning);
    // A change announced during the pass may have moved entries under it: one more pass, not
    // more, so a plug-in that always announces one cannot keep the host reading.
    for (int pass = 0; pass < 2; ++pass) {
        // This is reset at the start of each pass, so only an announcement made during this pass
        // causes the second pass.
        noteNamesChangedWhileScanning = false;
        readNoteNames();
        if (!noteNamesChangedWhileScanning)
            break;
    }
}

void ClapPluginInstance::readNoteNames()
{
    // The instance is marked as scanned before any check. If the plug-in lacks the extension,
    // getKeyName then does not rescan on every lookup.
    noteNamesScanned = true;
    queryExtensions();
    const clap_plugin_note_name* extension = noteNameExtension;
    const clap_plugin* plugin = clapPlugin;
    if (extension == nullptr || extension->count == nullptr || extension->get == nullptr || plugin == nullptr)
        return;
    // The old names are cleared only once the extension is known to be complete. A plug-in without
    // it keeps whatever names were read before.
    noteNames.clear();
    uint32_t count = clapPluginCall(0u, [&] { return extension->count(plugin); });
    // A count larger than the cap is logged, and only the first kMaxNoteNames indices are read.
    if (count > kMaxNoteNames) {
        StringBuilder text;
        text << "CLAP: plugin reported " << count << " note names; reading the first " << kMaxNoteNames;
        logError(text.toString());
        count = kMaxNoteNames;
    }
    noteNames.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        clap_note_name entry;
        // The entry is zeroed so that a get which returns true without filling the name leaves an
        // empty name. That entry is then dropped as blank.
        std::memset(&entry, 0, sizeof entry);
        // An index whose get fails is skipped without a report, and the following indices are
        // still read.
        if (!clapPluginCall(false, [&] { return extension->get(plugin, i, &entry); }))
            continue;
        const int32_t key = entry.key;
        const int32_t channel = entry.channel;
        if (!isMidiRangeOrWildcard(key)) {
            // Only this entry is dropped, and reading goes on with the next index.
            reportMisbehaviour(noteNameInvalidKeyReported,
                               (StringBuilder() << "Plugin reported a note name with invalid key: " << key).toString());
            continue;
        }
        if (!isMidiRangeOrWildcard(channel)) {
            // An invalid channel and a blank name share one report flag.
            reportMisbehaviour(
                noteNameInvalidChannelOrBlankReported,
                (StringBuilder() << "Plugin reported a note name with invalid channel: " << channel).toString());
            continue;
        }
        String name = fieldText(entry.name);
        if (name.isBlank()) {
            reportMisbehaviour(noteNameInvalidChannelOrBlankReported, String("Plugin reported a blank note name"));
            continue;
        }
        // emplace keeps the first name stored for a (channel, key) pair. For example, with key 60,
        // channel -1, first "C3" and then "Middle C", "C3" stays and the second entry is reported.
        if (!noteNames.emplace(noteNameKey(channel, key), std::move(name)).second) {
            reportMisbehaviour(noteNameTwiceReported, (StringBuilder() << "Plugin defined twice the same note name. key: "
                                                                       << key << ", channel: " << channel)
                                                          .toString());
        }
    }
}

String ClapPluginInstance::getKeyName(int32_t channel, int32_t key)
{
    // The names are scanned lazily on the first lookup. Later updates come through
    // clapNoteNameChanged.
    if (!noteNamesScanned)
        scanNoteNames();
    // An empty map or a value outside the accepted range gives the null String.
    if (noteNames.empty() || !isMidiRangeOrWildcard(channel) || !isMidiRangeOrWildcard(key))
        return String();
    auto find = [this](int32_t c, int32_t k, String& name) {
        auto it = noteNames.find(noteNameKey(c, k));
        if (it == noteNames.end())
            return false;
        name = it->second;
        return true;
    };
    String name;
    // The lookup order is (channel, key), then (-1, key), then (channel, -1), then (-1, -1). For
    // channel 2 and key 60, with entries (-1, 60) "Kick" and (2, -1) "Drums", the result is
    // "Kick".
    if (find(channel, key, name))
        return name;
    // With channel -1, this lookup would repeat the first one.
    if (channel != -1 && find(-1, key, name))
        return name;
    // With key -1, the two remaining lookups would repeat the first two.
    if (key == -1)
        return String();
    if (find(channel, -1, name))
        return name;
    // With channel -1, (-1, -1) is the pair that was just tried.
    if (channel == -1)
        return String();
    if (find(-1, -1, name))
        return name;
    return String();
}

// ---- Remote controls ------------------------------------------------------------------------

void ClapPluginInstance::getRemoteControls(std::vector<RemoteControlsPage>& pages)
{
    queryExtensions();
    const clap_plugin_remote_controls* extension = remoteControlsExtension;
    const clap_plugin* plugin = clapPlugin;
    if (extension == nullptr || extension->count == nullptr || extension->get == nullptr || plugin == nullptr)
        return;
    // A call made from inside the plug-in while pages are being read only marks the read as stale.
    // The nested caller gets no pages added.
    if (remoteControlsReading) {
        remoteControlsChangedWhileReading = true;
        return;
    }
    FlagScope reading(remoteControlsReading);
    // pages may already hold entries from the caller. Only the entries this call appended are
    // dropped before a repeat pass. For example, with 3 entries already present, first is 3; a
    // pass appends 2, and a change during that pass erases back to 3 and reads again.
    const size_t first = pages.size();
    for (int pass = 0; pass < 2; ++pass) {
        remoteControlsChangedWhileReading = false;
        pages.erase(pages.begin() + static_cast<std::ptrdiff_t>(first), pages.end());
        readRemoteControlsPages(extension, plugin, pages);
        if (!remoteControlsChangedWhileReading)
            break;
    }
}

void ClapPluginInstance::readRemoteControlsPages(const clap_plugin_remote_controls* extension,
                                                 const clap_plugin* plugin, std::vector<RemoteControlsPage>& pages)
{
    // The count is capped in the same way as the note names, and the excess is logged.
    uint32_t count = clapPluginCall(0u, [&] { return extension->count(plugin); });
    if (count > kMaxRemoteControlsPages) {
        StringBuilder text;
        text << "CLAP: plugin reported " << count << " remote-control pages; reading the first "
             << kMaxRemoteControlsPages;
        logError(text.toString());
        count = kMaxRemoteControlsPages;
    }
    for (uint32_t i = 0; i < count; ++i) {
        clap_remote_controls_page page;
        // The page is zeroed so that the fields of a page the plug-in fills only partly stay
        // defined.
        std::memset(&page, 0, sizeof page);
        if (!clapPluginCall(false, [&] { return extension->get(plugin, i, &page); }))
            continue;
        RemoteControlsPage result;
        // A clap_id above INT32_MAX wraps to a negative id. For example, 0xFFFFFFFF becomes -1.
        result.pageId = static_cast<int32_t>(page.page_id);
        result.pageName = fieldText(page.page_name);
        result.sectionName = fieldText(page.section_name);
        // Every slot of the fixed param_ids array is copied, so each page carries
        // CLAP_REMOTE_CONTROLS_COUNT ids, used or not.
        result.parameterIds.reserve(CLAP_REMOTE_CONTROLS_COUNT);
        for (clap_id id : page.param_ids)
            result.parameterIds.push_back(static_cast<int32_t>(id));
        pages.push_back(std::move(result));
    }
}

// ---- Channel data and track info --------------------------------------------------------------

void ClapPluginInstance::setChannelPurpose(int32_t purpose)
{
    // Each setter stores the value through the base class first, so the plug-in reads the new
    // value when it answers the changed notice.
    PluginInstance::setChannelPurpose(purpose);
    notifyTrackInfoChanged();
}

void ClapPluginInstance::setChannelName(const String& name)
{
    PluginInstance::setChannelName(name);
    notifyTrackInfoChanged();
}

void ClapPluginInstance::setChannelColor(int32_t color)
{
    PluginInstance::setChannelColor(color);
    notifyTrackInfoChanged();
}

void ClapPluginInstance::notifyTrackInfoChanged()
{
    queryExtensions();
    const clap_plugin_track_info* extension = trackInfoExtension;
    const clap_plugin* plugin = clapPlugin;
    // The plug-in only receives the notice. It reads the values back through clapTrackInfoGet,
    // which needs the main thread.
    if (extension != nullptr && extension->changed != nullptr && plugin != nullptr)
        clapPluginCallVoid([&] { extension->changed(plugin); });
}

// ---- Host callbacks ---------------------------------------------------------------------------

void ClapPluginInstance::clapNoteNameChanged(const clap_host* host) noexcept
{
    // A failed rescan leaves the last names.
    hostCallbackVoid(host, [](ClapPluginInstance& instance) {
        // The instance pointer is captured so that the work can also be posted to the main thread
        // and run later.
        auto work = [self = &instance] {
            // This is a change announced from inside a running scan. The scan's second pass picks
            // it up, so nothing is rescanned or sent from inside the plug-in's call.
            if (self->noteNamesScanning) {
                self->noteNamesChangedWhileScanning = true;
                return;
            }
            // The names are rescanned before they are sent, so the engine receives the new names.
            self->scanNoteNames();
            self->sendDefineKeyNames();
        };
        if (instance.checkMainThread("clap_host_note_name.changed"))
            work();
        else
            instance.runOnMainThread(work);
    });
}

// Only the extension's functions are checked here, not the plug-in pointer.
bool ClapPluginInstance::hasCompleteRemoteControls()
{
    queryExtensions();
    const clap_plugin_remote_controls* extension = remoteControlsExtension;
    return extension != nullptr && extension->count != nullptr && extension->get != nullptr;
}

void ClapPluginInstance::clapRemoteControlsChanged(const clap_host* host) noexcept
{
    hostCallbackVoid(host, [](ClapPluginInstance& instance) {
        // A missing or partial extension is reported, but the work still runs. getRemoteControls
        // returns no pages for such a plug-in.
        if (!instance.hasCompleteRemoteControls())
            instance.reportMisbehaviour(instance.remoteControlsMissingReported,
                                        String("clap_remote_controls.changed() was called but the "
                                               "clap_plugin_remote_controls is not defined or it is partially "
                                               "defined"));
        auto work = [self = &instance] {
            // A change announced while pages are being read makes getRemoteControls repeat its
            // pass, instead of sending from inside the read.
            if (self->remoteControlsReading) {
                self->remoteControlsChangedWhileReading = true;
                return;
            }
            self->sendDefineRemoteControls();
        };
        if (instance.checkMainThread("clap_remote_controls.changed"))
            work();
        else
            instance.runOnMainThread(work);
    });
}

void ClapPluginInstance::clapRemoteControlsSuggestPage(const clap_host* host, clap_id pageId) noexcept
{
    hostCallbackVoid(host, [pageId](ClapPluginInstance& instance) {
        if (!instance.hasCompleteRemoteControls())
            instance.reportMisbehaviour(instance.remoteControlsMissingReported,
                                        String("clap_remote_controls.suggest_page() was called but the "
                                               "clap_plugin_remote_controls is not defined or it is partially "
                                               "defined"));
        // The page id is cast like the ids in readRemoteControlsPages, so 0xFFFFFFFF becomes -1.
        const int32_t page = static_cast<int32_t>(pageId);
        auto work = [self = &instance, page] { self->sendSuggestRemoteControlsPage(page); };
        if (instance.checkMainThread("clap_remote_controls.suggest_page"))
            work();
        else
            instance.runOnMainThread(work);
    });
}

bool ClapPluginInstance::clapTrackInfoGet(const clap_host* host, clap_track_info* info) noexcept
{
    return hostCallback(host, false, [info](ClapPluginInstance& instance) {
        // Unlike the other callbacks, this one is not moved to the main thread, because the answer
        // is needed at once. The plug-in gets false.
        if (!instance.isOnMainThread()) {
            instance.reportMisbehaviour(instance.trackInfoOffMainThreadReported,
                                        String("clap_track_info.get() must be called on the main thread"));
            return false;
        }
        if (info == nullptr)
            return false;
        // Name, colour and audio channel are always reported. A role flag is added only for the
        // purposes handled below.
        uint64_t flags = CLAP_TRACK_INFO_HAS_TRACK_NAME | CLAP_TRACK_INFO_HAS_TRACK_COLOR |
                         CLAP_TRACK_INFO_HAS_AUDIO_CHANNEL;
        // Purposes 1, 2 and 4 add the return-track, bus and master flags. Any other value adds no
        // flag.
        switch (instance.getChannelPurpose()) {
        case 1:
            flags |= CLAP_TRACK_INFO_IS_FOR_RETURN_TRACK;
            break;
        case 2:
            flags |= CLAP_TRACK_INFO_IS_FOR_BUS;
            break;
        case 4:
            flags |= CLAP_TRACK_INFO_IS_FOR_MASTER;
            break;
        default:
            break;
        }
        const std::string name = instance.getChannelName().toUtf8();
        const uint32_t color = static_cast<uint32_t>(instance.getChannelColor());
        info->flags = flags;
        // snprintf cuts a long name to the size of the field and always writes the terminator.
        std::snprintf(info->name, sizeof info->name, "%s", name.c_str());
        info->color.alpha = 255;
        // The colour is read as 0xRRGGBB. For example, 0x336699 gives red 0x33, green 0x66 and
        // blue 0x99. The top byte is ignored, and alpha is always 255.
        info->color.red = static_cast<uint8_t>(color >> 16);
        info->color.green = static_cast<uint8_t>(color >> 8);
        info->color.blue = static_cast<uint8_t>(color);
        info->audio_channel_count = 2;
        // A string literal has static storage, so the pointer stays valid after this call returns.
        info->audio_port_type = "stereo";
        return true;
    });
}

void ClapPluginInstance::clapVoiceInfoChanged(const clap_host* host) noexcept
{
    hostCallbackVoid(host, [](ClapPluginInstance& instance) {
        auto work = [self = &instance] {
            // Announced from inside voice_info.get: the info being read is the new one.
            if (self->voiceInfoSending)
                return;
            FlagScope sending(self->voiceInfoSending);
            self->sendVoiceInfo();
        };
        if (instance.checkMainThread("clap_host_voice_info.changed"))
            work();
        else
            instance.runOnMainThread(work);
    });
}

const void* ClapPluginInstance::notesHostExtension(const char* id)
{
    // Function-local statics are built once and keep fixed addresses for as long as the plug-in
    // holds them. All instances share them, and each callback finds its instance through the host
    // pointer.
    static const clap_host_note_name noteName = {&ClapPluginInstance::clapNoteNameChanged};
    static const clap_host_remote_controls remoteControls = {&ClapPluginInstance::clapRemoteControlsChanged,
                                                             &ClapPluginInstance::clapRemoteControlsSuggestPage};
    static const clap_host_voice_info voiceInfo = {&ClapPluginInstance::clapVoiceInfoChanged};
    static const clap_host_track_info trackInfo = {&ClapPluginInstance::clapTrackInfoGet};
    if (id == nullptr)
        return nullptr;
    if (std::strcmp(id, CLAP_EXT_NOTE_NAME) == 0)
        return &noteName;
    // The current id and the compat id both return the same table, and so do the two track-info
    // ids below.
    if (std::strcmp(id, CLAP_EXT_REMOTE_CONTROLS) == 0 || std::strcmp(id, CLAP_EXT_REMOTE_CONTROLS_COMPAT) == 0)
        return &remoteControls;
    if (std::strcmp(id, CLAP_EXT_VOICE_INFO) == 0)
        return &voiceInfo;
    if (std::strcmp(id, CLAP_EXT_TRACK_INFO) == 0 || std::strcmp(id, CLAP_EXT_TRACK_INFO_COMPAT) == 0)
        return &trackInfo;
    return nullptr;
}
