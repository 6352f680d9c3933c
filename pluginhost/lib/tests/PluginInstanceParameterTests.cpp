// PluginInstance parameters: the list and its lookups, record filling, checked values, value
// changes with their filters and undo records, edit gestures and their misuse.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

#include "protocol/AllNotifications.h"
#include "support/InstanceTestFixture.h"

using base::core::SmartPtr;
using base::core::String;

namespace {

using Names = std::vector<std::string>;
// NaN is checked to 0.0 and is always counted as a change, as the tests below show.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

class PluginInstanceParameterTest : public InstanceTestFixture
{
protected:
    // Creates an instance with ids 10 and 30 at plug-in indexes 0 and 2, leaving index 1 a hole;
    // Pan starts at 0.25. The vendor can be passed to switch on vendor-specific handling.
    SmartPtr<TestPluginInstance> started(const char* vendor = "Test Vendor")
    {
        SmartPtr<TestPluginInstance> instance = newInstance();
        instance->vendor = vendor;
        instance->scriptedParameters = {{0, 10, "Gain", 0.5, 0.5}, {2, 30, "Pan", 0.25, 0.5}};
        createInstance(*instance);
        return instance;
    }
};

TEST_F(PluginInstanceParameterTest, LookupsByIdAndPluginIndex)
{
    SmartPtr<TestPluginInstance> instance = newInstance();
    // Two parameters with one id: the later one is found by id, both stay listed.
    instance->scriptedParameters = {{0, 10, "A", 0, 0}, {3, 10, "B", 0, 0}, {1, 20, "C", 0, 0}};
    createInstance(*instance);
    ASSERT_EQ(instance->getParameters().size(), 3u);
    EXPECT_EQ(instance->findParameterById(10)->pluginIndex, 3);
    EXPECT_EQ(instance->findParameterByPluginIndex(1)->id, 20);
    EXPECT_EQ(instance->findParameterByPluginIndex(2), nullptr);   // a hole
    EXPECT_EQ(instance->findParameterByPluginIndex(4), nullptr);   // beyond the table
    EXPECT_EQ(instance->findParameterByPluginIndex(-1), nullptr);
    // listIndex follows the position in the list (0, 1, 2), not the plug-in index.
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(instance->getParameters()[i]->listIndex, static_cast<int32_t>(i));

    SmartPtr<TestPluginInstance> byIndex = newInstance();
    // With indexAsId the ids are the plug-in indexes, so id 1 finds B and id 2 finds nothing.
    byIndex->indexAsId = true;
    byIndex->scriptedParameters = {{0, 0, "A", 0, 0}, {1, 1, "B", 0, 0}};
    createInstance(*byIndex);
    EXPECT_EQ(byIndex->findParameterById(1)->name, String("B"));
    EXPECT_EQ(byIndex->findParameterById(2), nullptr);
    // The id 0xFFFFFFFF, beyond any index, also finds nothing.
    EXPECT_EQ(byIndex->findParameterById(0xFFFFFFFFu), nullptr);
}

TEST_F(PluginInstanceParameterTest, ReversedListRenumbersAndNotificationsUseTheNewIndexes)
{
    SmartPtr<TestPluginInstance> instance = started();
    // The reversal shows in the list only after readyToRestartProcessing rebuilds it.
    instance->invokeDebugAction("reverse-parameters");
    bool rebuilt = false;
    instance->readyToRestartProcessing(rebuilt);
    ASSERT_TRUE(rebuilt);
    EXPECT_EQ(instance->getParameters()[0]->id, 30);
    EXPECT_EQ(instance->getParameters()[1]->id, 10);
    EXPECT_EQ(instance->findParameterById(10)->listIndex, 1);
    takeQueued();
    // The plug-in still reports its own index 0 and id 10, but the notification carries the new
    // list index 1.
    instance->pluginBeginEditParameter(0, 10);
    auto begins = takeQueuedOf<BeginOrEndEditParameterNotification>();
    ASSERT_EQ(begins.size(), 1u);
    EXPECT_EQ(begins[0]->_parameterIndex, 1);
}

TEST_F(PluginInstanceParameterTest, RecordsAreFilledFromOneQuery)
{
    SmartPtr<TestPluginInstance> instance = newInstance();
    SmartPtr<PluginParameterInfo> record(new PluginParameterInfo(instance.get(), 4, 4000000000u));
    record->setEditing(true);
    record->setModulatable(true);
    // The empty name becomes "Param 4000000000", built from the id. The four flags show up as
    // read-only, not automatable, toggle and stepped. Editing and modulatable, set before the
    // call, survive it. Of the six value names, the blank ones after "On" are dropped
    // (whitespace-only counts as blank), while the blank between "Off" and "On" stays.
    instance->setParameterInfo(*record, String(), "S", "Cat", "dB", true, false, true, true, -3,
                               7, 0.25, -1, {"Off", "", "On", "", " \t\r\n", String()});
    EXPECT_EQ(record->name, String("Param 4000000000"));
    EXPECT_EQ(record->shortName, String("S"));
    EXPECT_EQ(record->units, String("dB"));
    EXPECT_TRUE(record->isReadOnly());
    EXPECT_FALSE(record->isAutomatable());
    EXPECT_TRUE(record->isToggle());
    EXPECT_TRUE(record->isStepped());
    EXPECT_TRUE(record->isEditing());      // kept
    EXPECT_TRUE(record->isModulatable());  // kept
    EXPECT_EQ(record->minValue, -3);
    EXPECT_EQ(record->maxValue, 7);
    EXPECT_EQ(record->originValue, -1);
    // Blank names are trimmed from the end only.
    EXPECT_EQ(record->valueNames, (std::vector<String>{"Off", "", "On"}));
}

TEST_F(PluginInstanceParameterTest, CheckedValuesAreClampedAndReportedOnce)
{
    SmartPtr<TestPluginInstance> instance = started();
    struct Case {
        double raw;
        double checked;
    };
    // Values outside 0..1 clamp to the nearest end; NaN checks to 0 and infinity to 1.
    const Case cases[] = {{0.0, 0.0}, {1.0, 1.0}, {0.3, 0.3}, {1.5, 1.0},
                          {-0.1, 0.0}, {kNaN, 0.0}, {INFINITY, 1.0}};
    for (const Case& c : cases) {
        instance->setParameterValue(10, c.raw);
        EXPECT_EQ(instance->getCheckedNormalizedValue(10), c.checked) << c.raw;
    }
    // Only the first bad value, 1.5, is reported; -0.1, NaN and infinity add no further report.
    auto reports = takeQueuedOf<PluginMisbehavingNotification>();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0]->_reason,
              String("Plug-in returned invalid noramlized value for parameter with id 10: 1.5"));
}

TEST_F(PluginInstanceParameterTest, ValueChangesAreReportedWithTheirListIndex)
{
    SmartPtr<TestPluginInstance> instance = started();
    // Plug-in index 2 holds id 30, which is second in the list, so the notification carries index
    // 1.
    instance->pluginChangedNormalizedValue(2, 30, 0.75);
    auto updates = takeQueuedOf<UpdateParameterNotification>();
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0]->_parameterIndex, 1);
    EXPECT_EQ(updates[0]->_parameterValue, 0.75);
    EXPECT_EQ(updates[0]->_time, base::core::System::getTimeNanos(true));
    // The last known value is updated to the reported 0.75.
    EXPECT_EQ(instance->lastKnown().at(30), 0.75);

    // Unknown plug-in indexes are ignored silently.
    instance->pluginChangedNormalizedValue(1, 99, 0.1);
    instance->pluginChangedNormalizedValue(50, 99, 0.1);
    instance->pluginChangedNormalizedValue(-1, 99, 0.1);
    EXPECT_TRUE(takeQueued().empty());
}

TEST_F(PluginInstanceParameterTest, ValueChangesFromOtherThreadsArriveInOrder)
{
    SmartPtr<TestPluginInstance> instance = started();
    // Reported from another thread, so the calls are posted to the main thread rather than queued
    // directly.
    std::thread([&] {
        instance->pluginBeginEditParameter(0, 10);
        for (int i = 1; i <= 5; ++i)
            instance->pluginChangedNormalizedValue(0, 10, i / 10.0);
        instance->pluginEndEditParameter(0, 10);
    }).join();
    // Nothing is queued until the posted work runs on the main thread.
    EXPECT_TRUE(takeQueued().empty());
    runPostedWork();
    Names names = takeQueuedNames();
    // Seven notifications in the order sent: begin, five updates, end. The last known value is the
    // fifth one, 0.5.
    ASSERT_EQ(names.size(), 7u);
    EXPECT_EQ(names.front(), "BeginOrEndEditParameterNotification");
    EXPECT_EQ(names.back(), "BeginOrEndEditParameterNotification");
    EXPECT_EQ(instance->lastKnown().at(10), 0.5);
}

TEST_F(PluginInstanceParameterTest, PendingFullUpdateSwallowsValueChangesOutsideAGesture)
{
    SmartPtr<TestPluginInstance> instance = started();
    instance->pluginBeginEditParameter(0, 10);
    // Queues a full update, which then swallows single changes made outside a gesture.
    instance->parameterValuesChanged(false);
    instance->pluginChangedNormalizedValue(2, 30, 0.9);  // outside a gesture: dropped
    EXPECT_EQ(instance->lastKnown().at(30), 0.25);
    instance->pluginChangedNormalizedValue(0, 10, 0.8);  // inside: still reported
    EXPECT_EQ(instance->lastKnown().at(10), 0.8);
    EXPECT_EQ(takeQueuedNames(),
              (Names{"BeginOrEndEditParameterNotification", "UpdateAllParametersNotification",
                     "UpdateParameterNotification"}));
}

TEST_F(PluginInstanceParameterTest, TheFirstEditOfAParameterRecordsItsTrueOldValue)
{
    SmartPtr<TestPluginInstance> instance = newInstance();
    instance->scriptedParameters = {{0, 10, "Gain", 0.5, 0.5}};
    instance->withUndoHistory = true;
    createInstance(*instance);
    // The plug-in has taken the new value before it reports it.
    instance->setParameterValue(10, 0.8);
    instance->pluginChangedNormalizedValue(0, 10, 0.8);
    // The old value is 0.5, the last known value, not the 0.8 the plug-in already holds.
    ASSERT_EQ(instance->undoRecords.size(), 1u);
    EXPECT_EQ(instance->undoRecords[0].id, 10u);
    EXPECT_EQ(instance->undoRecords[0].newValue, 0.8);
    EXPECT_EQ(instance->undoRecords[0].oldValue, 0.5);
    // The same value again is no change; a NaN always is.
    instance->pluginChangedNormalizedValue(0, 10, 0.8);
    instance->pluginChangedNormalizedValue(0, 10, kNaN);
    // The repeated 0.8 adds nothing, and the NaN adds the second record.
    EXPECT_EQ(instance->undoRecords.size(), 2u);

    // A refresh of the values (a preset, a restore) re-reads them, so the rule holds after it.
    instance->setParameterValue(10, 0.3);
    instance->applyParameterValuesChanged(true);
    EXPECT_EQ(instance->lastKnown().at(10), 0.3);
}

TEST_F(PluginInstanceParameterTest, RefreshReadsModulatedParametersToo)
{
    SmartPtr<TestPluginInstance> instance = started();
    // While the parameter is modulated, its last known value follows the modulated 0.9.
    instance->parameterIsModulated(30, 0.9);
    EXPECT_EQ(instance->lastKnown().at(30), 0.9);
    // The refresh reads back the plug-in's own 0.25, even for the modulated parameter.
    instance->applyParameterValuesChanged(true);
    EXPECT_EQ(instance->lastKnown().at(30), 0.25);
    // Ends the modulation so the instance is left unmodulated.
    instance->parameterNoLongerModulated(30);
}

TEST_F(PluginInstanceParameterTest, GestureMisuseIsReportedOncePerKind)
{
    SmartPtr<TestPluginInstance> instance = started();
    instance->pluginBeginEditParameter(0, 10);
    instance->pluginBeginEditParameter(0, 10);
    instance->pluginEndEditParameter(0, 10);
    instance->pluginEndEditParameter(0, 10);
    instance->pluginBeginEditParameter(2, 30);
    instance->pluginBeginEditParameter(2, 30);
    instance->pluginEndEditParameter(9, 99);  // no such parameter: nothing
    Names names = takeQueuedNames();
    // Traced: the first begin on 10 is sent, the repeated begin is reported, the end is sent, the
    // repeated end is reported, and the begin on 30 is sent. The repeated begin on 30 is the same
    // kind as before, so it is not reported again.
    EXPECT_EQ(names, (Names{"BeginOrEndEditParameterNotification",
                            "PluginMisbehavingNotification",
                            "BeginOrEndEditParameterNotification",
                            "PluginMisbehavingNotification",
                            "BeginOrEndEditParameterNotification"}));
    // Parameter 30 is still in a gesture, while 10 has been ended.
    EXPECT_TRUE(instance->isEditing(2));
    EXPECT_FALSE(instance->isEditing(0));
}

TEST_F(PluginInstanceParameterTest, GesturesWhileAPresetLoadsAreMisbehaviour)
{
    SmartPtr<TestPluginInstance> instance = started();
    // Scripts a gesture on the parameter at plug-in index 0 during the preset load; afterwards
    // that parameter is not left editing.
    instance->gestureDuringPreset = 0;
    instance->applyPreset("preset");
    instance->processStateChanges();
    auto reports = takeQueuedOf<PluginMisbehavingNotification>();
    ASSERT_EQ(reports.size(), 1u);  // begin and end share one once-flag
    EXPECT_EQ(reports[0]->_reason,
              String("Plug-in called begin edit of parameter while loading a preset"));
    EXPECT_FALSE(instance->isEditing(0));
}

TEST_F(PluginInstanceParameterTest, TheAcquaQuirkDropsThreadedGesturesAndLooseValues)
{
    SmartPtr<TestPluginInstance> instance = started("Acqua");
    instance->pluginChangedNormalizedValue(0, 10, 0.9);  // outside a gesture: dropped
    // A begin from another thread is dropped, even after the posted work has run.
    std::thread([&] { instance->pluginBeginEditParameter(0, 10); }).join();
    runPostedWork();
    EXPECT_TRUE(takeQueued().empty());
    instance->pluginBeginEditParameter(0, 10);  // on the main thread it works
    instance->pluginChangedNormalizedValue(0, 10, 0.9);
    EXPECT_EQ(takeQueuedNames(), (Names{"BeginOrEndEditParameterNotification",
                                        "UpdateParameterNotification"}));
}

TEST_F(PluginInstanceParameterTest, GesturesReachTheUndoHistoryEvenWithoutARecord)
{
    SmartPtr<TestPluginInstance> instance = newInstance();
    instance->withUndoHistory = true;
    createInstance(*instance);
    // Index 5 names no parameter, yet the undo history still sees the gesture open and close,
    // while nothing is sent to the engine.
    instance->pluginBeginEditParameter(5, 5);
    EXPECT_EQ(instance->undoGestureDepth, 1);
    instance->pluginEndEditParameter(5, 5);
    EXPECT_EQ(instance->undoGestureDepth, 0);
    EXPECT_TRUE(takeQueued().empty());
}

TEST_F(PluginInstanceParameterTest, ClearReferencesAndTransportRequests)
{
    SmartPtr<TestPluginInstance> instance = started();
    // Plug-in index 2 is list index 1; the two flags appear as clear modulations and not
    // automations, as checked below.
    instance->clearParameterReferences(2, true, false);
    instance->clearParameterReferences(7, true, true);  // unknown: nothing
    instance->requestTransportAction(TransportActionRequestType::ToggleLoop);
    auto queued = takeQueued();
    ASSERT_EQ(queued.size(), 2u);
    auto* clear = dynamic_cast<ClearParameterReferencesNotification*>(queued[0].get());
    ASSERT_NE(clear, nullptr);
    EXPECT_EQ(clear->_parameterIndex, 1);
    EXPECT_TRUE(clear->_clearModulations);
    EXPECT_FALSE(clear->_clearAutomations);
    auto* transport = dynamic_cast<TransportActionRequest*>(queued[1].get());
    ASSERT_NE(transport, nullptr);
    // ToggleLoop arrives with _action 5.
    EXPECT_EQ(transport->_action, 5);

    // From another thread, after the instance was shut down: the clear still runs (the
    // sink drops nothing it is given), the transport request does not.
    std::thread([&] {
        instance->clearParameterReferences(0, false, true);
        instance->requestTransportAction(TransportActionRequestType::Start);
    }).join();
    // Shutting down before the posted work runs: the posted clear is still delivered, but the
    // transport request is not.
    instance->shutDown();
    takeQueued();
    runPostedWork();
    EXPECT_EQ(takeQueuedNames(), (Names{"ClearParameterReferencesNotification"}));
}

}  // namespace
