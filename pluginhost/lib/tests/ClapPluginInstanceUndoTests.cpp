// CLAP undo with real plug-ins loaded through dlopen: the host's "clap.undo/4" callbacks reach
// the instance's undo history (changes, long-running changes, misuse reported once per kind,
// calls from other threads), and the plug-in's clap.undo_delta and clap.undo_context are driven
// by the history and the engine. The tests that need the plug-in itself to find the host's undo
// table (deltas, context updates) run when the host offers it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/core/Exception.h"
#include "base/core/MemoryInputStream.h"
#include "clap/abi/ext/Log.h"
#include "clap/abi/ext/Undo.h"
#include "pluginhost/testplugins/clap/TestPluginModes.h"
#include "protocol/UndoAndDisplayNotifications.h"
#include "protocol/WindowAndInstanceNotifications.h"
#include "support/ClapStateUndoTestFixture.h"
#include "undo/PluginUndoHistory.h"
#include "base/core/tests/support/TemporaryFolder.h"

using base::core::SmartPtr;
using base::core::String;
using namespace zelvor::testplugin;

namespace {

// What the instance told the engine, by kind.
struct Told {
    // Each PluginMisbehavingNotification reason, in arrival order. The misuse cases compare this
    // whole list, so a kind reported twice would show up as a second, duplicate entry.
    std::vector<std::string> misbehaviours;
    std::vector<std::string> changes;  // "name id<-from"
    int undoRequests = 0;
    int redoRequests = 0;
    // One entry per SetWantsUndoContextUpdatesNotification. A subscription that is not forwarded
    // therefore leaves no trace here, which is how the tests see that an unchanged value is not
    // repeated.
    std::vector<bool> wantsContextUpdates;
};

// A null String becomes an empty std::string instead of being converted. This is why a null change
// name compares equal to "".
std::string utf8(const String& text)
{
    return text.isNull() ? std::string() : text.toUtf8();
}

// A container with the test plug-in's state at that gain (see TestPluginModes.h).
std::string gainContainer(const std::string& id, double gain)
{
    // Container layout as built here: the four bytes "clap", then the id length as a 32-bit
    // big-endian number (shifts 24, 16, 8, 0), then the id bytes, then "ZTPS" and the payload. For
    // id "ab" the prefix is "clap", 0, 0, 0, 2, "ab".
    std::string bytes = "clap";
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back(static_cast<char>(id.size() >> shift));
    bytes += id + "ZTPS";
    // Appends the low `size` bytes of value, least significant first. This is little-endian,
    // unlike the big-endian id length above.
    auto put = [&bytes](uint64_t value, int size) {
        for (int i = 0; i < size; ++i)
            bytes.push_back(static_cast<char>(value >> (8 * i)));
    };
    put(kStateVersion, 4);
    // After the version comes the value 1, then one parameter entry: its 4-byte id followed by the
    // gain's 8 raw IEEE bytes. The bytes are taken through memcpy rather than a pointer cast.
    put(1, 4);
    uint64_t bits = 0;
    std::memcpy(&bits, &gain, 8);
    put(kParamGain, 4);
    put(bits, 8);
    return bytes;
}

// A delta of the test plug-in: gain before and after.
std::string gainDelta(double before, double after)
{
    // Sixteen bytes in host byte order: the gain before at offset 0 and the gain after at offset
    // 8. The delta tests pass it with size 16.
    std::string bytes(16, '\0');
    std::memcpy(&bytes[0], &before, 8);
    std::memcpy(&bytes[8], &after, 8);
    return bytes;
}

class ClapUndoTest : public ClapStateUndoTestFixture
{
protected:
    // The fixture's own teardown runs first, so its instances are released before the writer
    // thread is stopped. stopWriterThread is called on the class, not on a history, so it is
    // stopped once per test.
    void TearDown() override
    {
        ClapStateUndoTestFixture::TearDown();
        PluginUndoHistory::stopWriterThread();
    }

    // Fetches the undo table through the same hook the plug-in's get_extension would reach, keyed
    // by CLAP_EXT_UNDO. If the table is absent, a failure is recorded.
    static const clap_host_undo& table(ClapPluginInstance& instance)
    {
        const void* found = ClapPluginInstance::undoHostExtension(instance, CLAP_EXT_UNDO);
        EXPECT_NE(found, nullptr);
        return *static_cast<const clap_host_undo*>(found);
    }

    // Drains every queued response and sorts it by dynamic type, dropping kinds not listed.
    // Because the queue is emptied, each call reports only what arrived since the previous drain
    // or takeQueued().
    Told told()
    {
        Told result;
        for (const auto& response : takeQueued()) {
            PluginHostResponse* r = response.get();
            if (auto* m = dynamic_cast<PluginMisbehavingNotification*>(r))
                result.misbehaviours.push_back(utf8(m->_reason));
            else if (auto* made = dynamic_cast<PluginMadeUndoableChangeNotification*>(r))
                result.changes.push_back(utf8(made->_changeName) + " " + std::to_string(made->_changeId) + "<-" +
                                         std::to_string(made->_fromChangeId));
            else if (dynamic_cast<RequestUndoNotification*>(r))
                ++result.undoRequests;
            else if (dynamic_cast<RequestRedoNotification*>(r))
                ++result.redoRequests;
            else if (auto* wants = dynamic_cast<SetWantsUndoContextUpdatesNotification*>(r))
                result.wantsContextUpdates.push_back(wants->_value);
        }
        return result;
    }

    // Opens the instance's history in the test folder (as the creation request does).
    PluginUndoHistory& openHistory(ClapPluginInstance& instance)
    {
        // Each call gets a new file name (history1.undo, history2.undo, ...). Tests that open
        // several instances, such as the misuse loop, therefore never share a history file.
        const std::string name = "history" + std::to_string(++histories) + ".undo";
        instance.initUndoHistory(String((folder / name).c_str()));
        EXPECT_NE(instance.getUndoHistory(), nullptr);
        // Whatever opening the history queued is discarded, so the first told() holds only what
        // the test itself causes.
        takeQueued();
        return *instance.getUndoHistory();
    }

    // Lets the open change end by its quiet time.
    void quietTimePasses(PluginUndoHistory& history)
    {
        // 400 ms on the fixture's clock is taken as past the quiet time of an ordinary change.
        // onIdle is what ends the open change, so both steps are needed before a change is
        // reported.
        clock.advanceMillis(400);
        history.onIdle();
    }

    bool restore(ClapPluginInstance& instance, int32_t stateId)
    {
        String error;
        // restoreUndoState fills error when it fails. The message is streamed into the expectation
        // so that a failed restore shows its reason.
        const bool restored = instance.restoreUndoState(stateId, error);
        EXPECT_TRUE(restored) << utf8(error);
        return restored;
    }

    zelvor_test::TemporaryFolder folder;
    // Counter behind the numbered history file names in openHistory.
    int histories = 0;
};

// ---- The host table ----------------------------------------------------------------------------

TEST_F(ClapUndoTest, HostUndoTableIsOfferedOnlyUnderItsIdAndIgnoresForeignHosts)
{
    SmartPtr<ClapPluginInstance> instance = create(kGainId);
    // The lookup matches only the exact id string. An unversioned id, another version, a trailing
    // space, another extension's id and the empty string all return null.
    for (const char* other : {"clap.undo", "clap.undo/3", "clap.undo/4 ", "clap.undo_delta/4", ""})
        EXPECT_EQ(ClapPluginInstance::undoHostExtension(*instance, other), nullptr) << other;
    // A null id is accepted and also returns null.
    EXPECT_EQ(ClapPluginInstance::undoHostExtension(*instance, nullptr), nullptr);

    const clap_host_undo& undo = table(*instance);
    ASSERT_TRUE(undo.begin_change && undo.cancel_change && undo.change_made && undo.request_undo &&
                undo.request_redo && undo.set_wants_context_updates);
    // A null or foreign host record reaches no instance.
    clap_host foreign = *instance->getClapHost();
    // A copy of the real host record whose get_extension always answers null. Neither this record
    // nor a null one may be taken for the instance, so every callback below must reach nothing.
    foreign.get_extension = [](const clap_host*, const char*) -> const void* { return nullptr; };
    for (const clap_host* host : {static_cast<const clap_host*>(nullptr), static_cast<const clap_host*>(&foreign)}) {
        undo.begin_change(host);
        undo.cancel_change(host);
        undo.change_made(host, "x", "d", 1, true);
        undo.request_undo(host);
        undo.request_redo(host);
        undo.set_wants_context_updates(host, true);
    }
    // Posted work is run before the check, so a callback that deferred something to the main
    // thread would also have shown up in the queue.
    runPostedWork();
    EXPECT_TRUE(takeQueued().empty());
    EXPECT_FALSE(instance->isLongRunningUndoChangeOpen());
}

// ---- Changes the plug-in declares --------------------------------------------------------------

TEST_F(ClapUndoTest, DeclaredChangesBecomeCompleteStatesThatUndoAndRedo)
{
    SmartPtr<ClapPluginInstance> instance = create(kGainId);
    PluginUndoHistory& history = openHistory(*instance);
    const clap_host_undo& undo = table(*instance);
    const clap_host* host = instance->getClapHost();

    // Each step loads a state, declares a change without a delta, and lets the quiet time pass.
    // Each change is therefore closed and snapshotted before the next begins.
    loadState(*instance, gainContainer(kGainId, 6.0));
    undo.change_made(host, "Louder", nullptr, 0, false);
    quietTimePasses(history);
    loadState(*instance, gainContainer(kGainId, -3.0));
    undo.change_made(host, nullptr, nullptr, 0, false);  // a null name counts as empty
    quietTimePasses(history);
    loadState(*instance, gainContainer(kGainId, 2.0));
    undo.change_made(host, "\xC4hnlich \xFF", nullptr, 0, false);  // not UTF-8: Latin-1
    quietTimePasses(history);
    // Ids start at 1, the state when the history opened, so the three changes become 2<-1, 3<-2
    // and 4<-3. The null name arrives empty, and the name that is not UTF-8 arrives as UTF-8 text.
    EXPECT_EQ(told().changes, (std::vector<std::string>{"Louder 2<-1", " 3<-2", "\xC3\x84hnlich \xC3\xBF 4<-3"}));

    // The snapshots are state containers the plug-in loads back.
    ASSERT_TRUE(restore(*instance, 1));
    // State 1 was taken before any loadState, so it holds the plug-in's starting gain of 0.0.
    EXPECT_EQ(gain(*instance), 0.0);
    ASSERT_TRUE(restore(*instance, 2));
    EXPECT_EQ(gain(*instance), 6.0);
    ASSERT_TRUE(restore(*instance, 4));
    EXPECT_EQ(gain(*instance), 2.0);
}

TEST_F(ClapUndoTest, LongRunningChangeEndsWithTheChangeMadeOrStaysOpenAfterCancel)
{
    SmartPtr<ClapPluginInstance> instance = create(kGainId);
    PluginUndoHistory& history = openHistory(*instance);
    const clap_host_undo& undo = table(*instance);
    const clap_host* host = instance->getClapHost();

    // begin_change opens both the instance's long-running flag and an undoable change in the
    // history.
    undo.begin_change(host);
    EXPECT_TRUE(instance->isLongRunningUndoChangeOpen());
    EXPECT_TRUE(history.isMakingUndoableChange());
    // Only 1 s passes, which is shorter than the wait inside a gesture. The change can therefore
    // end only through change_made.
    clock.advanceMillis(1000);  // a long drag: the history would wait 2 s in a gesture
    loadState(*instance, gainContainer(kGainId, 5.0));
    undo.change_made(host, "Drag", nullptr, 0, false);
    EXPECT_FALSE(instance->isLongRunningUndoChangeOpen());
    // Checked without quietTimePasses: a change_made inside a gesture ends the change at once and
    // closes the gesture.
    EXPECT_EQ(told().changes, (std::vector<std::string>{"Drag 2<-1"})) << "ends at once";

    // Cancel ends the gesture only; what was recorded ends by the usual timing.
    undo.begin_change(host);
    loadState(*instance, gainContainer(kGainId, 1.0));
    // A cancel that follows a begin is correct use, so nothing is reported. The state loaded in
    // between stays in the history's open change.
    undo.cancel_change(host);
    EXPECT_FALSE(instance->isLongRunningUndoChangeOpen());
    EXPECT_TRUE(told().misbehaviours.empty());
}

TEST_F(ClapUndoTest, MisuseIsReportedOncePerKindAndOtherwiseIgnored)
{
    struct Case {
        const char* what;
        const char* pluginId;
        // Capture-less lambdas convert to this function pointer; each one receives the table, the
        // host record and the instance.
        void (*misuse)(const clap_host_undo& undo, const clap_host* host, ClapPluginInstance& instance);
        // Expected misbehaviour reasons in order, each kind appearing at most once.
        std::vector<std::string> reports;
        std::vector<std::string> changes;
    };
    const std::string deltaText = "\x01\x02";
    const Case cases[] = {
        {"begin twice, three times",
         kGainId,
         [](const clap_host_undo& undo, const clap_host* host, ClapPluginInstance&) {
             // Four begins but a single report: a repeated misuse of the same kind is reported
             // only once per instance.
             for (int i = 0; i < 4; ++i)
                 undo.begin_change(host);
         },
         {"clap_host_undo.begin_change() called multiple times"},
         {}},
        {"cancel without begin",
         kGainId,
         [](const clap_host_undo& undo, const clap_host* host, ClapPluginInstance&) {
             // The first and last cancels have no open begin, while the middle pair is correct.
             // The single expected report shows that the second stray cancel is not reported
             // again.
             undo.cancel_change(host);
             undo.begin_change(host);
             undo.cancel_change(host);
             undo.cancel_change(host);
         },
         {"clap_host_undo.cancel_change() can only be called if begin_change has been called"},
         {}},
        {"delta from a plug-in without host undo",
         kGainId,
         [](const clap_host_undo& undo, const clap_host* host, ClapPluginInstance&) {
             // Two calls produce three distinct reports for the gain plug-in. Both changes fall
             // into one open change, which takes the later name and is kept as a complete state.
             undo.change_made(host, "Paint", "\x01\x02", 2, true);
             undo.change_made(host, "Paint again", "\x01\x02", 2, true);
         },
         {"An undo delta cannot be provided if undo integration is not supported",
          "An undo delta cannot be provided if plug-in does not support undo deltas",
          "Undoable delta change provided that is not a supported version"},
         {"Paint again 2<-1"}},  // kept as complete states; the two merge in one open change
        {"change while an undo is restored",
         kGainId,
         [](const clap_host_undo& undo, const clap_host* host, ClapPluginInstance& instance) {
             // With restoring set, change_made is refused and reported once, and no change reaches
             // the history.
             instance.undoHistorySetRestoring(true);
             undo.change_made(host, "During", nullptr, 0, false);
             undo.change_made(host, "During", nullptr, 0, false);
             instance.undoHistorySetRestoring(false);
         },
         {"An undable change can't be made while restoring from undo"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new instance and history per case, so the once-per-kind bookkeeping starts afresh each
        // time.
        SmartPtr<ClapPluginInstance> instance = create(c.pluginId);
        PluginUndoHistory& history = openHistory(*instance);
        c.misuse(table(*instance), instance->getClapHost(), *instance);
        quietTimePasses(history);
        const Told seen = told();
        EXPECT_EQ(seen.misbehaviours, c.reports);
        EXPECT_EQ(seen.changes, c.changes);
        // Shut down explicitly so that one case's instance is gone before the next case creates
        // its own.
        instance->shutDown();
    }
}

TEST_F(ClapUndoTest, UndoRequestsAndContextSubscriptionReachTheEngine)
{
    SmartPtr<ClapPluginInstance> instance = create(kGainId);
    const clap_host_undo& undo = table(*instance);
    const clap_host* host = instance->getClapHost();
    // No history is open here. Undo and redo requests are forwarded each time, while the
    // subscription is told only when its value changes, giving true and then false.
    undo.request_undo(host);
    undo.request_undo(host);
    undo.request_redo(host);
    undo.set_wants_context_updates(host, true);
    undo.set_wants_context_updates(host, true);  // unchanged: not told again
    undo.set_wants_context_updates(host, false);
    const Told seen = told();
    EXPECT_EQ(seen.undoRequests, 2);
    EXPECT_EQ(seen.redoRequests, 1);
    EXPECT_EQ(seen.wantsContextUpdates, (std::vector<bool>{true, false}));
    EXPECT_TRUE(seen.misbehaviours.empty());
}

// Run under TSan too: the plug-in calls from a thread of its own.
TEST_F(ClapUndoTest, CallsFromAnotherThreadAreReportedOrCarriedToTheMainThread)
{
    SmartPtr<ClapPluginInstance> instance = create(kGainId);
    PluginUndoHistory& history = openHistory(*instance);
    const clap_host_undo& undo = table(*instance);
    const clap_host* host = instance->getClapHost();
    // All six callbacks come from this thread. Only begin_change is reported. The subscription is
    // carried to the main thread, and the remaining calls have no effect.
    std::thread pluginThread([&] {
        undo.begin_change(host);
        undo.change_made(host, "Elsewhere", nullptr, 0, false);
        undo.cancel_change(host);
        undo.request_undo(host);
        undo.request_redo(host);
        undo.set_wants_context_updates(host, true);
    });
    pluginThread.join();
    // After the join, the subscription change waits as posted work. The instance's flag changes
    // only when runPostedWork runs it.
    EXPECT_FALSE(instance->getWantsUndoContextUpdates()) << "the flag belongs to the main thread";
    runPostedWork();
    // Misbehaviour found on another thread is held until this call delivers it.
    instance->sendQueuedMisbehaviours();
    quietTimePasses(history);
    const Told seen = told();
    EXPECT_EQ(seen.misbehaviours,
              (std::vector<std::string>{"beginning long running undo change must be called on the main thread"}));
    // The off-thread change_made produced no change, and neither request reached the engine. The
    // one carried call is the subscription, told as true.
    EXPECT_TRUE(seen.changes.empty());
    EXPECT_EQ(seen.undoRequests + seen.redoRequests, 0);
    EXPECT_EQ(seen.wantsContextUpdates, (std::vector<bool>{true}));
    EXPECT_FALSE(instance->isLongRunningUndoChangeOpen());
    EXPECT_FALSE(history.isMakingUndoableChange());
}

// ---- The plug-in's undo extensions -------------------------------------------------------------

TEST_F(ClapUndoTest, PluginWithoutUndoDeltaCannotApplyDeltas)
{
    SmartPtr<ClapPluginInstance> instance = create(kGainId);
    // Without the plug-in's delta extension, no version is supported, including zero and negative
    // values.
    for (int32_t version : {0, 1, 3, -1})
        EXPECT_FALSE(instance->supportUndoDeltas(version)) << version;
    const std::string delta = gainDelta(0.0, 6.0);
    // Returns the IOException message, or "applied" if nothing was thrown. Both directions give
    // the same reason: the interface is missing.
    auto messageOf = [&](bool redo) -> std::string {
        try {
            if (redo)
                instance->askPluginToApplyRedoDelta(delta.data(), 16, 3);
            else
                instance->askPluginToApplyUndoDelta(delta.data(), 16, 3);
        } catch (const base::core::IOException& e) {
            return utf8(e.getMessage());
        }
        return "applied";
    };
    EXPECT_EQ(messageOf(true), "Plug-in does not implement the undo delta interface");
    EXPECT_EQ(messageOf(false), "Plug-in does not implement the undo delta interface");
    // Context updates have nowhere to go and do nothing.
    instance->setUndoName(String());
    instance->setCanUndo(true);
    instance->setRedoName(String("Louder"));
    instance->setCanRedo(false);
}

class ClapPluginUndoTest : public ClapUndoTest
{
protected:
    // The host-undo plug-in, when this host offers it the undo table; null (test skipped)
    // otherwise.
    SmartPtr<ClapPluginInstance> createHostUndo()
    {
        SmartPtr<ClapPluginInstance> instance = create(kHostUndoId);
        // The test plug-in's driver table, kept in the fixture so the tests can make the plug-in
        // itself call the host.
        drive = driver(*instance);
        EXPECT_NE(drive, nullptr);
        // If the host offered no undo table, the instance is dropped and a null SmartPtr returned.
        // Each test treats that as a skip.
        if (!hostOffers(*instance, CLAP_EXT_UNDO))
            return SmartPtr<ClapPluginInstance>();
        return instance;
    }

    const TestDriver* drive = nullptr;
};

TEST_F(ClapPluginUndoTest, DeltasAreRecordedAndAppliedOnUndoAndRedo)
{
    SmartPtr<ClapPluginInstance> instance = createHostUndo();
    if (instance == nullptr)
        GTEST_SKIP() << "the host offers no clap.undo/4 here";
    // Both answers come from the plug-in's delta extension. Only the exact format is accepted; one
    // version above it is refused.
    EXPECT_TRUE(instance->hasPersistentUndoDeltas());
    EXPECT_TRUE(instance->supportUndoDeltas(static_cast<int32_t>(kUndoDeltaFormat)));
    EXPECT_FALSE(instance->supportUndoDeltas(static_cast<int32_t>(kUndoDeltaFormat) + 1));
    PluginUndoHistory& history = openHistory(*instance);
    const clap_plugin* plugin = instance->getClapPlugin();

    // changeGain makes the plug-in set the gain and call change_made with a delta. The quiet time
    // then closes each change.
    ASSERT_TRUE(drive->changeGain(plugin, "Louder", 6.0, true));
    quietTimePasses(history);
    ASSERT_TRUE(drive->changeGain(plugin, "Quieter", -2.0, true));
    quietTimePasses(history);
    const Told seen = told();
    EXPECT_EQ(seen.changes, (std::vector<std::string>{"Louder 2<-1", "Quieter 3<-2"}));
    EXPECT_TRUE(seen.misbehaviours.empty());

    ASSERT_TRUE(restore(*instance, 1));
    EXPECT_EQ(gain(*instance), 0.0);
    // Going back from state 3 to state 1 applies two undo deltas, one per change, instead of
    // loading a complete state. Going forward to 3 applies two redo deltas, bringing the total to
    // 4.
    EXPECT_EQ(drive->deltasApplied(plugin), 2u) << "two undo deltas, no complete state";
    ASSERT_TRUE(restore(*instance, 3));
    EXPECT_EQ(gain(*instance), -2.0);
    EXPECT_EQ(drive->deltasApplied(plugin), 4u);

    // A delta change made while the plug-in's own long-running change is open ends it.
    ASSERT_TRUE(drive->beginChange(plugin));
    EXPECT_TRUE(instance->isLongRunningUndoChangeOpen());
    ASSERT_TRUE(drive->changeGain(plugin, "Drag", 1.0, true));
    EXPECT_FALSE(instance->isLongRunningUndoChangeOpen());
    quietTimePasses(history);

    // A delta size no record can hold is never read: the change is kept as a complete state.
    const char small[kUndoDeltaSize] = {};
    // The buffer holds only kUndoDeltaSize bytes, but the declared size is SIZE_MAX. The host must
    // judge from the size alone and keep the change as a complete state instead of reading a
    // delta.
    ASSERT_TRUE(drive->changeMade(plugin, "Huge", small, SIZE_MAX, true));
    quietTimePasses(history);
    // Drag and Huge became states 4 and 5. Restoring 3 and then 5 shows that both a delta change
    // and a complete-state change restore their gain.
    EXPECT_EQ(told().changes, (std::vector<std::string>{"Drag 4<-3", "Huge 5<-4"}));
    ASSERT_TRUE(restore(*instance, 3));
    EXPECT_EQ(gain(*instance), -2.0);
    ASSERT_TRUE(restore(*instance, 5));
    EXPECT_EQ(gain(*instance), 1.0);
}

TEST_F(ClapPluginUndoTest, FailedDeltaNamesWhatThePluginLoggedDuringTheCall)
{
    SmartPtr<ClapPluginInstance> instance = createHostUndo();
    if (instance == nullptr)
        GTEST_SKIP() << "the host offers no clap.undo/4 here";
    const clap_plugin* plugin = instance->getClapPlugin();
    // Logged text can appear in error messages only when the host offers CLAP_EXT_LOG; the
    // expected messages depend on it.
    const bool logs = hostOffers(*instance, CLAP_EXT_LOG);
    const std::string good = gainDelta(0.0, 6.0);
    struct Case {
        const char* what;
        bool redo;
        const char* logText;    // logged by the plug-in during the failing call
        std::string delta;
        int32_t version;
        std::string message;
    };
    const int32_t format = static_cast<int32_t>(kUndoDeltaFormat);
    const Case cases[] = {
        {"redo refused silently", true, nullptr, good, format, "Error applying redo delta"},
        {"undo refused silently", false, nullptr, good, format, "Error applying undo delta"},
        {"redo refused with a log line", true, "bad delta", good, format,
         logs ? "Error applying redo delta: bad delta" : "Error applying redo delta"},
        {"wrong size", false, nullptr, good.substr(0, 8), format, "Error applying undo delta"},
        {"wrong version", true, nullptr, good, format + 1, "Error applying redo delta"},
    };
    // A line logged before the failing call must not be appended to that call's error, so the
    // messages below must not contain it.
    if (logs)  // a text logged before the call is not the call's
        drive->log(plugin, CLAP_LOG_ERROR, "earlier trouble");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A refusal is armed only for a delta the plug-in would otherwise accept, or for a case
        // with a log line. A wrong size or wrong version is refused without help.
        if (c.logText != nullptr || (c.delta == good && c.version == format))
            drive->failNextDelta(plugin, c.logText);
        try {
            if (c.redo)
                instance->askPluginToApplyRedoDelta(c.delta.data(), static_cast<int32_t>(c.delta.size()), c.version);
            else
                instance->askPluginToApplyUndoDelta(c.delta.data(), static_cast<int32_t>(c.delta.size()), c.version);
            // Reached only when no exception was thrown; every case must throw.
            ADD_FAILURE() << "applied";
        } catch (const base::core::IOException& e) {
            EXPECT_EQ(utf8(e.getMessage()), c.message);
        }
    }
    // None of the refused calls counted as applied. The final good redo delta then sets the gain
    // to its after value, 6.0.
    EXPECT_EQ(drive->deltasApplied(plugin), 0u);
    instance->askPluginToApplyRedoDelta(good.data(), 16, format);
    EXPECT_EQ(gain(*instance), 6.0);
}

TEST_F(ClapPluginUndoTest, UndoContextUpdatesReachThePlugin)
{
    SmartPtr<ClapPluginInstance> instance = createHostUndo();
    if (instance == nullptr)
        GTEST_SKIP() << "the host offers no clap.undo/4 here";
    const clap_plugin* plugin = instance->getClapPlugin();
    // The plug-in subscribes through the host table. This reaches the engine as one true and sets
    // the instance's flag.
    ASSERT_TRUE(drive->setWantsContextUpdates(plugin, true));
    EXPECT_EQ(told().wantsContextUpdates, (std::vector<bool>{true}));
    EXPECT_TRUE(instance->getWantsUndoContextUpdates());

    // The engine's undo-name and can-undo requests land in these slots.
    instance->setUndoName(String("Louder"));
    instance->setCanUndo(true);
    // A null String is handed to the plug-in as "", as the check on redoName below confirms.
    instance->setRedoName(String());  // the null String: ""
    instance->setCanRedo(false);
    TestUndoContext context{};
    drive->undoContext(plugin, &context);
    // The context records four calls, matching the four setters above.
    EXPECT_EQ(context.calls, 4u);
    EXPECT_STREQ(context.undoName, "Louder");
    EXPECT_TRUE(context.canUndo);
    EXPECT_STREQ(context.redoName, "");
    EXPECT_FALSE(context.canRedo);

    // UTF-8 text is passed through to the plug-in byte for byte.
    instance->setRedoName(String("Gr\xC3\xBCn"));
    drive->undoContext(plugin, &context);
    EXPECT_STREQ(context.redoName, "Gr\xC3\xBCn");
}

}  // namespace
