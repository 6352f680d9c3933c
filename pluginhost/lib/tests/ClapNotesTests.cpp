// Note names, remote-control pages, track info and voice info of a CLAP instance, through the
// project's test plug-in loaded with dlopen: what reaches the engine (notification records and
// their wire forms), what reaches the plug-in, and the designed outcome of each bad answer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/core/String.h"
#include "clap/abi/All.h"
#include "pluginhost/testplugins/clap/TestPluginModes.h"
#include "protocol/AllNotifications.h"
#include "support/ClapInfoInstanceFixture.h"
#include "support/WireBytes.h"

namespace {

using base::core::SmartPtr;
using base::core::String;
using namespace zelvor::testplugin;
using wire_test::Bytes;

// Builds one note-name entry on a zeroed record, so copying at most sizeof name - 1 bytes always
// leaves a terminator; every entry gets port -1, the CLAP wildcard port, so only channel and key
// vary between tests.
clap_note_name noteName(int16_t channel, int16_t key, const char* name)
{
    clap_note_name entry;
    std::memset(&entry, 0, sizeof entry);
    std::strncpy(entry.name, name, sizeof entry.name - 1);
    entry.port = -1;
    entry.key = key;
    entry.channel = channel;
    return entry;
}

// Builds a page with both names cut to leave a terminator and every slot past the given ids set to
// CLAP_INVALID_ID, so page(7, "Filter", "Main", {1, 2, 3}) carries ids 1, 2, 3 and then five
// invalid ones.
clap_remote_controls_page page(clap_id id, const char* name, const char* section, std::vector<clap_id> params)
{
    clap_remote_controls_page p;
    std::memset(&p, 0, sizeof p);
    std::strncpy(p.page_name, name, sizeof p.page_name - 1);
    std::strncpy(p.section_name, section, sizeof p.section_name - 1);
    p.page_id = id;
    for (size_t i = 0; i < CLAP_REMOTE_CONTROLS_COUNT; ++i)
        p.param_ids[i] = i < params.size() ? params[i] : CLAP_INVALID_ID;
    return p;
}

// Records what writeFields emits for one notification, so the wire form can be compared byte by
// byte without an engine connection.
Bytes fieldBytes(const PluginHostNotification& notification)
{
    Bytes bytes;
    wire_test::RecordingOutputStream out(bytes);
    notification.writeFields(out);
    return bytes;
}

// An ASCII String as it travels: int32 length, one byte per character.
Bytes asciiString(const std::string& text)
{
    // For example, asciiString("Kick") is 04 00 00 00 followed by the four characters: 8 bytes,
    // the span the note-name wire check below compares.
    Bytes bytes = wire_test::int32LE(static_cast<int32_t>(text.size()));
    bytes.insert(bytes.end(), text.begin(), text.end());
    return bytes;
}

// A null String becomes "<null>", so a lookup that found nothing differs from an empty name in
// EXPECT_EQ output.
std::string text(const String& s)
{
    return s.isNull() ? std::string("<null>") : s.toUtf8();
}

// Dereferences the static table without a check; this is sound only because the first test shows
// that each of these four ids has a table.
const clap_host_note_name& noteNameTable()
{
    return *static_cast<const clap_host_note_name*>(ClapPluginInstance::notesHostExtension(CLAP_EXT_NOTE_NAME));
}

const clap_host_remote_controls& remoteControlsTable()
{
    return *static_cast<const clap_host_remote_controls*>(
        ClapPluginInstance::notesHostExtension(CLAP_EXT_REMOTE_CONTROLS));
}

const clap_host_track_info& trackInfoTable()
{
    return *static_cast<const clap_host_track_info*>(ClapPluginInstance::notesHostExtension(CLAP_EXT_TRACK_INFO));
}

const clap_host_voice_info& voiceInfoTable()
{
    return *static_cast<const clap_host_voice_info*>(ClapPluginInstance::notesHostExtension(CLAP_EXT_VOICE_INFO));
}

// The expected reason for a callback made off the main thread, which must match the host's text
// exactly.
std::string wrongThread(const char* callback)
{
    return std::string("Plugin called ") + callback + "() on the wrong thread, is must be called on the main thraed.";
}

// Ids are matched exactly: case, a trailing space, another version, the bare id without its
// version, an empty id and null all get no table, while each draft id shares the table of its
// final id.
TEST(ClapNotesHostExtensions, AnswerTheirIdsExactlyWithOneTablePerExtension)
{
    EXPECT_NE(ClapPluginInstance::notesHostExtension("clap.note-name"), nullptr);
    EXPECT_NE(ClapPluginInstance::notesHostExtension("clap.voice-info"), nullptr);
    EXPECT_NE(ClapPluginInstance::notesHostExtension("clap.remote-controls/2"), nullptr);
    EXPECT_EQ(ClapPluginInstance::notesHostExtension("clap.remote-controls/2"),
              ClapPluginInstance::notesHostExtension("clap.remote-controls.draft/2"));
    EXPECT_NE(ClapPluginInstance::notesHostExtension("clap.track-info/1"), nullptr);
    EXPECT_EQ(ClapPluginInstance::notesHostExtension("clap.track-info/1"),
              ClapPluginInstance::notesHostExtension("clap.track-info.draft/1"));
    for (const char* other : {"clap.Note-name", "clap.note-name ", "clap.remote-controls/1", "clap.track-info",
                              "clap.mini-curve-display/3", "", static_cast<const char*>(nullptr)})
        EXPECT_EQ(ClapPluginInstance::notesHostExtension(other), nullptr) << (other ? other : "null");
}

// Fixture that replaces the plug-in's note names after the instance has started.
class ClapNoteNames : public ClapInfoInstanceFixture
{
protected:
    // The names are read when the instance starts; new ones take a note_name.changed.
    void announceNoteNames(const clap_note_name* names, uint32_t count, uint32_t claimed)
    {
        // The probe only stores the list; nothing is read until changed runs on the next line.
        probe()->set_note_names(plugin(), names, count, claimed);
        noteNameTable().changed(clapHost());
        // The resulting engine notification is dropped, so a test using this helper checks only
        // lookups and misbehaviour reports.
        takeQueuedOf<DefineKeyNamesNotification>();
    }
};

// Lookups fall back in a fixed order: (channel, key), then (-1, key), then (channel, -1), then
// (-1, -1); out-of-range channels or keys find nothing even when the catch-all exists.
TEST_F(ClapNoteNames, WildcardsAnswerInTheDesignedOrder)
{
    ClapPluginInstance& instance = create(kInfoId);
    const clap_note_name names[] = {noteName(-1, 60, "Kick"), noteName(3, -1, "Channel 3"),
                                    noteName(3, 61, "Snare 3"), noteName(-1, -1, "Any"),
                                    noteName(16, 5, "Channel 16")};
    // Count and claimed count are both 5, so every entry is read.
    announceNoteNames(names, 5, 5);

    struct Case {
        int32_t channel, key;
        const char* name;
    } cases[] = {
        {0, 60, "Kick"},   // (-1, key) for a channel without its own name
        {3, 60, "Kick"},   // (-1, key) comes before (channel, -1)
        {3, 61, "Snare 3"},
        {3, 62, "Channel 3"},
        {0, 62, "Any"},
        {15, 127, "Any"},
        {-1, 62, "Any"},   // channel -1 reaches (-1, -1) as its (channel, -1)
        {5, -1, "Any"},    // key -1 stops after (-1, -1) as its (-1, key)
        {16, 5, "Channel 16"},
        {0, 128, "<null>"},
        {-2, 0, "<null>"},
    };
    // The channel/key pair is streamed into each failure message so the failing case can be seen.
    for (const Case& c : cases)
        EXPECT_EQ(text(instance.getKeyName(c.channel, c.key)), c.name) << c.channel << "/" << c.key;
    // A list with only valid, distinct entries yields no reports.
    EXPECT_TRUE(takeMisbehaviours().empty());
}

// Without a (-1, -1) entry the last fallback finds nothing; a (-1, -1) lookup matches no entry
// either, since no entry has that exact pair.
TEST_F(ClapNoteNames, WithoutTheCatchAllUnnamedKeysStayNull)
{
    ClapPluginInstance& instance = create(kInfoId);
    const clap_note_name names[] = {noteName(-1, 60, "Kick"), noteName(3, -1, "Channel 3")};
    announceNoteNames(names, 2, 2);
    EXPECT_EQ(text(instance.getKeyName(0, 61)), "<null>");
    EXPECT_EQ(text(instance.getKeyName(3, 0)), "Channel 3");
    EXPECT_EQ(text(instance.getKeyName(-1, -1)), "<null>");
    EXPECT_EQ(text(instance.getKeyName(5, -1)), "<null>");
}

// The table reaches the engine with every wildcard already resolved for each of the 16 channels,
// so the engine needs no fallback of its own.
TEST_F(ClapNoteNames, ReachTheEngineOnAll16ChannelsAfterChanged)
{
    ClapPluginInstance& instance = create(kInfoId);
    const clap_note_name names[] = {noteName(-1, 36, "Kick"), noteName(9, 38, "Snare")};
    probe()->set_note_names(plugin(), names, 2, 2);
    // Called directly instead of through announceNoteNames, so the notification stays queued for
    // the checks below.
    noteNameTable().changed(clapHost());

    auto sent = takeQueuedOf<DefineKeyNamesNotification>();
    ASSERT_EQ(sent.size(), 1u);
    const DefineKeyNamesNotification& n = *sent[0];
    EXPECT_TRUE(n._hasNames);
    EXPECT_TRUE(n._allChannels);
    for (int32_t channel = 0; channel < 16; ++channel) {
        EXPECT_EQ(text(n._keyNames[channel][36]), "Kick") << channel;
        // Only channel 9 has its own Snare name; every other channel's key 38 stays null.
        EXPECT_EQ(text(n._keyNames[channel][38]), channel == 9 ? "Snare" : "<null>") << channel;
    }
    // Wire: has names, all channels, then 16 x 128 Strings; key 36 of channel 0 is the 37th.
    const Bytes bytes = fieldBytes(n);
    const size_t nameless = 4;  // an empty String is its int32 length 0
    const size_t key36 = 2 + 36 * nameless;
    ASSERT_GT(bytes.size(), key36 + 8);
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes[1], 1);
    EXPECT_EQ(Bytes(bytes.begin() + key36, bytes.begin() + key36 + 8), asciiString("Kick"));
    // 16 * 128 empty Strings take 8192 bytes; the 16 Kick entries add 4 characters each (64) and
    // the single Snare adds 5, giving 2 + 8192 + 64 + 5 = 8263 bytes.
    EXPECT_EQ(bytes.size(), 2 + 16 * 128 * nameless + 16 * 4 + 5);
    (void)instance;
}

// A changed call from another thread queues nothing at first; the read and the notification happen
// when the posted work runs, and the report is sent only by sendQueuedMisbehaviours, so one
// takeQueued sees both.
TEST_F(ClapNoteNames, ChangedOffTheMainThreadIsReportedAndCarriedOutThere)
{
    ClapPluginInstance& instance = create(kInfoId);
    const clap_note_name names[] = {noteName(0, 60, "Late")};
    probe()->set_note_names(plugin(), names, 1, 1);
    std::thread other([this] { noteNameTable().changed(clapHost()); });
    // Joined before any check, so the call on the other thread has returned by then.
    other.join();
    // Nothing is read on the calling thread: the queue is still empty here.
    EXPECT_TRUE(takeQueuedOf<DefineKeyNamesNotification>().empty());
    runPostedWork();
    instance.sendQueuedMisbehaviours();
    auto queued = takeQueued();
    std::vector<std::string> reasons;
    int keyNames = 0;
    for (const auto& response : queued) {
        if (auto* m = dynamic_cast<PluginMisbehavingNotification*>(response.get()))
            reasons.push_back(m->_reason.toUtf8());
        if (auto* k = dynamic_cast<DefineKeyNamesNotification*>(response.get())) {
            ++keyNames;
            EXPECT_EQ(text(k->_keyNames[0][60]), "Late");
        }
    }
    EXPECT_EQ(keyNames, 1);
    // Exactly one report, for the note_name.changed call made from the wrong thread.
    EXPECT_EQ(reasons, std::vector<std::string>{wrongThread("clap_host_note_name.changed")});
}

// Bad entries in the plug-in's list: each script gives the reports and the names that stay.
TEST_F(ClapNoteNames, BadEntriesAreReportedOncePerKindAndLeftOut)
{
    // Every byte of the name, the last included, is 'x', so the entry has no terminator.
    clap_note_name unterminated = noteName(1, 1, "");
    std::memset(unterminated.name, 'x', sizeof unterminated.name);
    // 0xE9 alone is not valid UTF-8; the expected lookup gets it back as the UTF-8 pair C3 A9.
    const clap_note_name latin1 = noteName(2, 2, "Caf\xe9");

    struct Case {
        const char* what;
        std::vector<clap_note_name> names;
        std::vector<std::string> reports;
        std::vector<std::pair<std::pair<int, int>, std::string>> lookups;
    } cases[] = {
        {"invalid keys, second one not reported again",
         {noteName(0, 128, "High"), noteName(0, -2, "Low"), noteName(0, 5, "Kept")},
         {"Plugin reported a note name with invalid key: 128"},
         {{{0, 5}, "Kept"}}},
        {"invalid channel then blank name share one report",
         {noteName(200, 5, "Far"), noteName(0, 6, " \t\r\n"), noteName(0, 7, "Kept")},
         {"Plugin reported a note name with invalid channel: 200"},
         {{{0, 6}, "<null>"}, {{0, 7}, "Kept"}}},
        {"blank name first: the invalid channel after it is not reported",
         {noteName(0, 6, ""), noteName(-3, 5, "Neg")},
         {"Plugin reported a blank note name"},
         {{{0, 6}, "<null>"}}},
        {"the first of two names for one pair stays",
         {noteName(0, 60, "First"), noteName(0, 60, "Second"), noteName(0, 60, "Third")},
         {"Plugin defined twice the same note name. key: 60, channel: 0"},
         {{{0, 60}, "First"}}},
        {"a name without terminator is read to its field's end; non-UTF-8 text is read as Latin-1",
         {unterminated, latin1},
         {},
         {{{1, 1}, std::string(CLAP_NAME_SIZE, 'x')}, {{2, 2}, "Caf\xc3\xa9"}}},
    };
    // Each case starts a fresh instance, so the once-per-instance report flags start cleared.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClapPluginInstance& instance = create(kInfoId);
        // The claimed count equals the entries, so every entry is read.
        probe()->set_note_names(plugin(), c.names.data(), uint32_t(c.names.size()), uint32_t(c.names.size()));
        noteNameTable().changed(clapHost());
        for (const auto& lookup : c.lookups)
            EXPECT_EQ(text(instance.getKeyName(lookup.first.first, lookup.first.second)), lookup.second);
        // Cases two and three show that an invalid channel and a blank name share one report,
        // whichever comes first; whitespace-only text counts as blank.
        EXPECT_EQ(takeMisbehaviours(), c.reports);
        // A rescan reports nothing more: the flags are once per instance.
        noteNameTable().changed(clapHost());
        // The second scan reads the same bad entries but produces no report.
        EXPECT_EQ(takeMisbehaviours(), std::vector<std::string>{});
    }
}

// The probe answers false for every index past its one entry; the host skips those indexes without
// a report and stops at its own bound instead of the claimed count.
TEST_F(ClapNoteNames, ACountBeyondTheEntriesOrTheBoundEndsTheScan)
{
    ClapPluginInstance& instance = create(kInfoId);
    const clap_note_name names[] = {noteName(0, 60, "Only")};
    // get answers false from index 1 on; the count is read up to the bound, not 4 billion times.
    announceNoteNames(names, 1, UINT32_MAX);
    EXPECT_EQ(text(instance.getKeyName(0, 60)), "Only");
    EXPECT_EQ(text(instance.getKeyName(0, 61)), "<null>");
    EXPECT_TRUE(takeMisbehaviours().empty());
}

// The names are cached: set_note_names alone changes no lookup until changed is called, and a
// rescan replaces the whole table, so key 60 is gone after the second scan.
TEST_F(ClapNoteNames, RescanReplacesTheNames)
{
    ClapPluginInstance& instance = create(kInfoId);
    // Scanned when the instance started: later calls do not ask the plug-in again.
    const clap_note_name before[] = {noteName(0, 60, "Old")};
    probe()->set_note_names(plugin(), before, 1, 1);
    EXPECT_EQ(text(instance.getKeyName(0, 60)), "<null>");
    noteNameTable().changed(clapHost());
    EXPECT_EQ(text(instance.getKeyName(0, 60)), "Old");
    const clap_note_name after[] = {noteName(0, 61, "New")};
    probe()->set_note_names(plugin(), after, 1, 1);
    EXPECT_EQ(text(instance.getKeyName(0, 61)), "<null>");
    noteNameTable().changed(clapHost());
    EXPECT_EQ(text(instance.getKeyName(0, 60)), "<null>");
    EXPECT_EQ(text(instance.getKeyName(0, 61)), "New");
}

using ClapRemoteControls = ClapInfoInstanceFixture;

// Wire form of the page list: the page count, then for each page its id, page name, section name,
// a slot count of 8 and eight ids.
TEST_F(ClapRemoteControls, PagesReachTheEngineInTheirWireForm)
{
    create(kInfoId);
    clap_remote_controls_page second = page(9, "", "", {});
    // The page name fills the whole field with no terminator; it must still be read to the field's
    // end.
    std::memset(second.page_name, 'p', sizeof second.page_name);  // no terminator
    const clap_remote_controls_page pages[] = {page(7, "Filter", "Main", {1, 2, 3}), second};
    // count claims 3; get of index 2 fails and that page is skipped without a report.
    probe()->set_pages(plugin(), pages, 2, 3);
    remoteControlsTable().changed(clapHost());

    auto sent = takeQueuedOf<DefineRemoteControlsNotification>();
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(sent[0]->_pages.size(), 2u);
    // CLAP_NAME_SIZE 'p' characters: the whole field, read without a terminator.
    EXPECT_EQ(text(sent[0]->_pages[1].pageName), std::string(CLAP_NAME_SIZE, 'p'));
    // CLAP_INVALID_ID appears on the wire as int32 -1, with no conversion.
    const Bytes none = wire_test::int32LE(-1);  // CLAP_INVALID_ID as it is
    const Bytes expected = wire_test::concat({
        wire_test::int32LE(2),
        wire_test::int32LE(7), asciiString("Filter"), asciiString("Main"), wire_test::int32LE(8),
        wire_test::int32LE(1), wire_test::int32LE(2), wire_test::int32LE(3), none, none, none, none, none,
        wire_test::int32LE(9), asciiString(std::string(CLAP_NAME_SIZE, 'p')), wire_test::int32LE(0),
        wire_test::int32LE(8), none, none, none, none, none, none, none, none,
    });
    // Compared as hex so a mismatch prints readable bytes.
    EXPECT_EQ(wire_test::hex(fieldBytes(*sent[0])), wire_test::hex(expected));
    EXPECT_TRUE(takeMisbehaviours().empty());
}

TEST_F(ClapRemoteControls, SuggestedPageReachesTheEngine)
{
    create(kInfoId);
    // An id with the top bit set checks that the full 32-bit pattern passes through unchanged.
    remoteControlsTable().suggest_page(clapHost(), 0x80000001u);
    auto sent = takeQueuedOf<SuggestRemoteControlsPageNotification>();
    ASSERT_EQ(sent.size(), 1u);
    // The id is carried as int32, so 0x80000001 is negative there, and it goes on the wire
    // little-endian.
    EXPECT_EQ(sent[0]->_pagesId, int32_t(0x80000001u));
    EXPECT_EQ(wire_test::hex(fieldBytes(*sent[0])), "01 00 00 80");
}

// getRemoteControls reads the list directly; with a claimed count of UINT32_MAX, reading stops at
// the host's bound and keeps the one real page.
TEST_F(ClapRemoteControls, HugePageCountIsReadUpToTheBound)
{
    ClapPluginInstance& instance = create(kInfoId);
    const clap_remote_controls_page pages[] = {page(1, "One", "", {})};
    probe()->set_pages(plugin(), pages, 1, UINT32_MAX);
    std::vector<RemoteControlsPage> read;
    instance.getRemoteControls(read);
    ASSERT_EQ(read.size(), 1u);
    // An empty section name is kept as a null String.
    EXPECT_EQ(text(read[0].sectionName), "<null>");
}

// Both callbacks are deferred: the two notifications follow the call order when the posted work
// runs, and each callback adds one report, sent after them.
TEST_F(ClapRemoteControls, OffTheMainThreadTheyAreReportedAndPosted)
{
    ClapPluginInstance& instance = create(kInfoId);
    std::thread other([this] {
        remoteControlsTable().changed(clapHost());
        remoteControlsTable().suggest_page(clapHost(), 4);
    });
    other.join();
    // Nothing reaches the queue before the posted work runs.
    EXPECT_TRUE(takeQueued().empty());
    runPostedWork();
    instance.sendQueuedMisbehaviours();
    std::vector<std::string> names;
    for (const auto& response : takeQueued())
        names.push_back(response->getTypeName());
    EXPECT_EQ(names, (std::vector<std::string>{"DefineRemoteControlsNotification",
                                               "SuggestRemoteControlsPageNotification",
                                               "PluginMisbehavingNotification", "PluginMisbehavingNotification"}));
}

// Plug-ins without the extensions, with functions left null, and with functions that throw.
TEST_F(ClapRemoteControls, MissingPartialOrThrowingExtensionsGiveTheDesignedOutcome)
{
    const std::string changedMissing =
        "clap_remote_controls.changed() was called but the clap_plugin_remote_controls is not defined or it is "
        "partially defined";
    struct Case {
        const char* id;
        bool reported;
    } cases[] = {{kGainId, true}, {kInfoPartialId, true}, {kInfoThrowingId, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        ClapPluginInstance& instance = create(c.id);
        // Plug-ins in these cases have no names for the key, so the lookup is null.
        EXPECT_EQ(text(instance.getKeyName(0, 60)), "<null>");

        remoteControlsTable().changed(clapHost());
        remoteControlsTable().suggest_page(clapHost(), 3);
        std::vector<std::string> reasons;
        // The sentinel 99 stays if no page notification arrives, so the later check for 0 also
        // proves one arrived.
        size_t pages = 99;
        int suggestions = 0;
        for (const auto& response : takeQueued()) {
            if (auto* m = dynamic_cast<PluginMisbehavingNotification*>(response.get()))
                reasons.push_back(m->_reason.toUtf8());
            if (auto* d = dynamic_cast<DefineRemoteControlsNotification*>(response.get()))
                pages = d->_pages.size();
            if (dynamic_cast<SuggestRemoteControlsPageNotification*>(response.get()))
                ++suggestions;
        }
        // The engine still gets an empty page list and the suggestion; one report for both.
        EXPECT_EQ(pages, 0u);
        EXPECT_EQ(suggestions, 1);
        // The suggestion is forwarded whatever state the extension is in; only the missing or
        // partial extension is reported.
        EXPECT_EQ(reasons, c.reported ? std::vector<std::string>{changedMissing} : std::vector<std::string>{});

        // The channel setters and the voice info ask nothing of a missing or failing extension.
        instance.setChannelName(String("Bass"));
        voiceInfoTable().changed(clapHost());
        // A voice-info change sends nothing when the plug-in has no usable voice info.
        EXPECT_TRUE(takeQueuedOf<PluginVoiceInfoNotification>().empty());
    }
}

using ClapTrackInfo = ClapInfoInstanceFixture;

// Each setter calls the plug-in's track-info changed once, so three setters give three changes;
// starting the instance gives none.
TEST_F(ClapTrackInfo, EachChannelChangeReachesThePluginThroughTheDraftId)
{
    ClapPluginInstance& instance = create(kInfoId);
    EXPECT_EQ(probe()->track_info_changes(plugin()), 0u);
    instance.setChannelName(String("Drums"));
    instance.setChannelColor(0x123456);
    instance.setChannelPurpose(4);
    EXPECT_EQ(probe()->track_info_changes(plugin()), 3u);
    EXPECT_EQ(text(instance.getChannelName()), "Drums");
    EXPECT_EQ(instance.getChannelColor(), 0x123456);
    EXPECT_EQ(instance.getChannelPurpose(), 4);
}

// Every purpose gets flags 7; purposes 1, 2 and 4 add 8, 16 and 32 in turn, while 3 and -1 add
// nothing.
TEST_F(ClapTrackInfo, GetDescribesTheChannelByItsPurpose)
{
    ClapPluginInstance& instance = create(kInfoId);
    instance.setChannelName(String("Drums \xc3\xa4"));
    instance.setChannelColor(0x123456);
    const struct {
        int32_t purpose;
        uint64_t flags;
    } cases[] = {{0, 7}, {1, 15}, {2, 23}, {3, 7}, {4, 39}, {-1, 7}};
    for (const auto& c : cases) {
        instance.setChannelPurpose(c.purpose);
        clap_track_info info;
        // Filling the record with 0xAB first shows that every field checked afterwards was written
        // by get.
        std::memset(&info, 0xAB, sizeof info);
        ASSERT_TRUE(trackInfoTable().get(clapHost(), &info)) << c.purpose;
        EXPECT_EQ(info.flags, c.flags) << c.purpose;
        EXPECT_STREQ(info.name, "Drums \xc3\xa4");
        // 0x123456 splits into red 0x12, green 0x34 and blue 0x56, with alpha always 255.
        EXPECT_EQ(info.color.alpha, 255);
        EXPECT_EQ(info.color.red, 0x12);
        EXPECT_EQ(info.color.green, 0x34);
        EXPECT_EQ(info.color.blue, 0x56);
        EXPECT_EQ(info.audio_channel_count, 2);
        ASSERT_NE(info.audio_port_type, nullptr);
        EXPECT_STREQ(info.audio_port_type, "stereo");
    }
}

// The 300-character name is cut to 255 bytes so the 256-byte field keeps its terminator.
TEST_F(ClapTrackInfo, LongNameIsCutTo255BytesAndTerminated)
{
    ClapPluginInstance& instance = create(kInfoId);
    instance.setChannelName(String(std::string(300, 'n').c_str()));
    clap_track_info info;
    std::memset(&info, 0xAB, sizeof info);
    ASSERT_TRUE(trackInfoTable().get(clapHost(), &info));
    EXPECT_EQ(std::string(info.name), std::string(255, 'n'));
}

// A get from another thread answers false and writes nothing; two such calls give one report, and
// a null info or null host is refused as well.
TEST_F(ClapTrackInfo, GetOffTheMainThreadIsRefusedOnceReportedAndLeavesTheInfo)
{
    ClapPluginInstance& instance = create(kInfoId, 4);
    bool answers[2] = {true, true};
    clap_track_info info;
    std::memset(&info, 0xAB, sizeof info);
    std::thread other([&] {
        answers[0] = trackInfoTable().get(clapHost(), &info);
        answers[1] = trackInfoTable().get(clapHost(), &info);
    });
    other.join();
    EXPECT_FALSE(answers[0]);
    EXPECT_FALSE(answers[1]);
    // The 0xAB fill survives, so the refused calls wrote nothing.
    EXPECT_EQ(info.flags, 0xABABABABABABABABull);
    instance.sendQueuedMisbehaviours();
    EXPECT_EQ(takeMisbehaviours(),
              std::vector<std::string>{"clap_track_info.get() must be called on the main thread"});
    EXPECT_FALSE(trackInfoTable().get(clapHost(), nullptr));
    EXPECT_FALSE(trackInfoTable().get(nullptr, &info));
}

using ClapVoiceInfo = ClapInfoInstanceFixture;

// voice_info.changed sends the plug-in's voice info again, checked on the way.
TEST_F(ClapVoiceInfo, ChangedSendsTheCheckedVoiceInfo)
{
    // Each case gives what the plug-in answers and what the engine should get: a voice count of 0
    // goes out as 1, a count above capacity is lowered to capacity, and a false answer sends
    // nothing.
    const struct {
        clap_voice_info info;
        bool answer;
        int sent;
        uint32_t count, capacity;
        bool overlapping;
    } cases[] = {
        {{8, 16, CLAP_VOICE_INFO_SUPPORTS_OVERLAPPING_NOTES}, true, 1, 8, 16, true},
        {{0, 4, 0}, true, 1, 1, 4, false},
        {{5, 3, 0}, true, 1, 3, 3, false},
        {{4, 4, 0}, false, 0, 0, 0, false},
    };
    for (const auto& c : cases) {
        // The voice count is unique to each case, so it serves as the case label.
        SCOPED_TRACE(c.info.voice_count);
        create(kInfoId);
        probe()->set_voice_info(plugin(), c.info, c.answer);
        voiceInfoTable().changed(clapHost());
        auto sent = takeQueuedOf<PluginVoiceInfoNotification>();
        // Checked before the fields, so a missing notification is never indexed.
        ASSERT_EQ(int(sent.size()), c.sent);
        if (c.sent == 1) {
            EXPECT_EQ(sent[0]->_voiceCount, c.count);
            EXPECT_EQ(sent[0]->_voiceCapacity, c.capacity);
            // The overlapping flag comes from CLAP_VOICE_INFO_SUPPORTS_OVERLAPPING_NOTES in the
            // plug-in's flags.
            EXPECT_EQ(sent[0]->_supportsOverlappingNotes, c.overlapping);
        }
    }
}

// Handled like the other deferred callbacks: the voice info is read and sent by the posted work,
// and one report follows.
TEST_F(ClapVoiceInfo, ChangedOffTheMainThreadIsReportedAndPosted)
{
    ClapPluginInstance& instance = create(kInfoId);
    probe()->set_voice_info(plugin(), clap_voice_info{2, 8, 0}, true);
    std::thread other([this] { voiceInfoTable().changed(clapHost()); });
    other.join();
    // Nothing is sent on the calling thread.
    EXPECT_TRUE(takeQueuedOf<PluginVoiceInfoNotification>().empty());
    runPostedWork();
    instance.sendQueuedMisbehaviours();
    std::vector<std::string> names;
    for (const auto& response : takeQueued())
        names.push_back(response->getTypeName());
    EXPECT_EQ(names, (std::vector<std::string>{"PluginVoiceInfoNotification", "PluginMisbehavingNotification"}));
}

TEST_F(ClapVoiceInfo, CallbacksWithAForeignHostRecordDoNothing)
{
    create(kInfoId);
    // A copy of the host record, though its contents match, is not this instance's host, and
    // neither is a null pointer.
    clap_host foreign = *clapHost();
    foreign.get_extension = nullptr;
    noteNameTable().changed(&foreign);
    remoteControlsTable().changed(nullptr);
    voiceInfoTable().changed(&foreign);
    clap_track_info info{};
    EXPECT_FALSE(trackInfoTable().get(&foreign, &info));
    // None of these calls queues a notification or a report.
    EXPECT_TRUE(takeQueued().empty());
}

}  // namespace

namespace {

// A plug-in that announces a change from inside the call that reads it: the host reads at most
// one more time, sends one notification and never recurses without end.
TEST_F(ClapVoiceInfo, ChangesAnnouncedWhileBeingReadEndWithOneNotification)
{
    using Call = void (*)(const clap_host*);
    // Every case sets both the names and the pages, so the data read under a nested announcement
    // can be checked as well.
    const clap_note_name names[] = {noteName(0, 60, "Kick"), noteName(0, 61, "Snare")};
    const clap_remote_controls_page pages[] = {page(1, "One", "", {}), page(2, "Two", "", {})};
    const struct {
        const char* what;
        Call call;
        uint32_t where;
        Call trigger;
        const char* notification;
    } cases[] = {
        {"note names", +[](const clap_host* h) { noteNameTable().changed(h); }, kReenterNoteNameGet,
         +[](const clap_host* h) { noteNameTable().changed(h); }, "DefineKeyNamesNotification"},
        {"remote controls", +[](const clap_host* h) { remoteControlsTable().changed(h); }, kReenterRemoteControlsGet,
         +[](const clap_host* h) { remoteControlsTable().changed(h); }, "DefineRemoteControlsNotification"},
        {"voice info", +[](const clap_host* h) { voiceInfoTable().changed(h); }, kReenterVoiceInfoGet,
         +[](const clap_host* h) { voiceInfoTable().changed(h); }, "PluginVoiceInfoNotification"},
    };
    // A fresh instance per case, so the re-entrant call set for one case does not reach the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ClapPluginInstance& instance = create(kInfoId);
        probe()->set_note_names(plugin(), names, 2, 2);
        probe()->set_pages(plugin(), pages, 2, 2);
        // The plug-in will call c.call from inside the get named by c.where, announcing a change
        // while the host is still reading.
        probe()->set_reentrant_call(plugin(), c.call, c.where);
        // Starts the read whose get then re-enters the host.
        c.trigger(clapHost());
        std::vector<std::string> sent;
        for (const auto& response : takeQueued())
            sent.push_back(response->getTypeName());
        // However many nested announcements happen, the read ends with exactly one notification of
        // the expected type and nothing else.
        EXPECT_EQ(sent, std::vector<std::string>{c.notification});
        // The names and pages read under the announcements are complete.
        if (c.where == kReenterNoteNameGet) {
            EXPECT_EQ(text(instance.getKeyName(0, 60)), "Kick");
            EXPECT_EQ(text(instance.getKeyName(0, 61)), "Snare");
        }
        // Both pages are there in every case, including the one that re-enters during the page
        // read.
        std::vector<RemoteControlsPage> read;
        instance.getRemoteControls(read);
        EXPECT_EQ(read.size(), 2u);
    }
}

}  // namespace
