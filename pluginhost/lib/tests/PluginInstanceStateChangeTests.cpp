// PluginInstance state changes: the dirty flags turned into notifications in their fixed
// order, the restart handshake (one request while cued, a failed restart ends the cue), and the
// throttle of restarts that change nothing, on a manual clock.

#include <gtest/gtest.h>

#include <thread>

#include "protocol/AllNotifications.h"
#include "support/InstanceTestFixture.h"

using base::core::SmartPtr;
using base::core::String;

namespace {

using Names = std::vector<std::string>;

// Fixture for state-change processing. Instances are created but not registered with the host;
// their notifications still reach the queue the tests read.
class PluginInstanceStateChangeTest : public InstanceTestFixture
{
protected:
    // Creates an instance with Gain (id 10) and Pan (id 11), one input bus named "In" and one
    // output bus named "Out". Creation has already run, so changes after this are processed like
    // those of a running plug-in.
    SmartPtr<TestPluginInstance> started()
    {
        SmartPtr<TestPluginInstance> instance = newInstance();
        instance->scriptedParameters = {{0, 10, "Gain", 0.5, 0.5}, {1, 11, "Pan", 0.25, 0.5}};
        instance->inputBusNames = {"In"};
        instance->outputBusNames = {"Out"};
        createInstance(*instance);
        return instance;
    }

    // One restart of the handshake: the instance asked, the client answers.
    bool restart(TestPluginInstance& instance)
    {
        // readyToRestartProcessing reports through its out-argument whether the parameter list was
        // rebuilt. It may also throw, as a refused activation does.
        bool rebuilt = false;
        instance.readyToRestartProcessing(rebuilt);
        return rebuilt;
    }
};

TEST_F(PluginInstanceStateChangeTest, EachKindOfChangeEndsInItsNotification)
{
    struct Case {
        const char* what;
        std::function<void(TestPluginInstance&)> change;
        Names expected;
    };
    // Expected outcomes: a value change gives a full update; a list, bus, bus-activation or
    // latency change asks for a restart; a name report gives a name notification only if a name
    // really differs; names together with values give only the full update, which already carries
    // the names. A bus-name report gives a rename notification when a name differs, including a
    // name cleared to "", but nothing when the channel layout no longer matches.
    const Case cases[] = {
        {"values", [](TestPluginInstance& i) { i.parameterValuesChanged(false); },
         {"UpdateAllParametersNotification"}},
        {"list", [](TestPluginInstance& i) { i.parameterListChanged(false); },
         {"RequestRestartProcessingNotification"}},
        {"buses", [](TestPluginInstance& i) { i.ioBusesChanged(); },
         {"RequestRestartProcessingNotification"}},
        {"bus activation",
         [](TestPluginInstance& i) { i.markStateChanged(StateChangeFlags::IoBusesActiveState); },
         {"RequestRestartProcessingNotification"}},
        {"latency", [](TestPluginInstance& i) { i.latencyChanged(); },
         {"RequestRestartProcessingNotification"}},
        {"names",
         [](TestPluginInstance& i) {
             i.scripted(11)->name = "Balance";
             i.parameterNameOrDefaultValueChanged();
         },
         {"UpdateParametersNameOrDefaultValueNotification"}},
        {"names unchanged", [](TestPluginInstance& i) { i.parameterNameOrDefaultValueChanged(); },
         {}},
        {"names and values",
         [](TestPluginInstance& i) {
             i.scripted(11)->name = "Balance";
             i.parameterNameOrDefaultValueChanged();
             i.parameterValuesChanged(false);
         },
         {"UpdateAllParametersNotification"}},
        {"bus names",
         [](TestPluginInstance& i) {
             i.outputBusNames = {"Main"};
             i.markStateChanged(StateChangeFlags::IoBusNames);
         },
         {"BusNamesChangedNotification"}},
        {"bus names with a new layout",
         [](TestPluginInstance& i) {
             i.outputBusNames = {"Main"};
             i.outputChannels = {2, 2};
             i.markStateChanged(StateChangeFlags::IoBusNames);
         },
         {}},
        {"bus name removed",
         [](TestPluginInstance& i) {
             i.inputBusNames = {""};
             i.markStateChanged(StateChangeFlags::IoBusNames);
         },
         {"BusNamesChangedNotification"}},
    };
    // A fresh instance for each case, so flags and cues do not carry over between cases.
    for (const Case& c : cases) {
        SmartPtr<TestPluginInstance> instance = started();
        c.change(*instance);
        instance->processStateChanges();
        EXPECT_EQ(takeQueuedNames(), c.expected) << c.what;
        // Nothing but a restart leaves flags behind.
        EXPECT_EQ(instance->getStateChangeFlags().isSet(StateChangeFlags::kRestartFlags),
                  instance->isRestartCued())
            << c.what;
    }
}

TEST_F(PluginInstanceStateChangeTest, BusNamesAreUpdatedInTheCurrentState)
{
    SmartPtr<TestPluginInstance> instance = started();
    // The current IO state and its output bus are kept to show that the rename replaces them
    // instead of editing them.
    SmartPtr<PluginIOState> before = instance->getIOState();
    SmartPtr<PluginAudioBus> oldBus = before->outputBuses[0];
    instance->outputBusNames = {"Main"};
    instance->markStateChanged(StateChangeFlags::IoBusNames);
    instance->processStateChanges();
    auto renamed = takeQueuedOf<BusNamesChangedNotification>();
    ASSERT_EQ(renamed.size(), 1u);
    // Only changed buses are listed: no input bus changed, and the output bus is listed at index 0
    // with its new name.
    EXPECT_TRUE(renamed[0]->_inputBuses.empty());
    ASSERT_EQ(renamed[0]->_outputBuses.size(), 1u);
    EXPECT_EQ(renamed[0]->_outputBuses[0]->busIndex, 0);
    EXPECT_EQ(renamed[0]->_outputBuses[0]->name, String("Main"));
    EXPECT_EQ(instance->getIOState()->outputBuses[0]->name, String("Main"));
    // The instance's state now holds a new bus object, while the old one still reads "Out".
    EXPECT_EQ(oldBus->name, String("Out"));  // shared buses are never changed in place
    // The same name again is no change.
    instance->markStateChanged(StateChangeFlags::IoBusNames);
    instance->processStateChanges();
    EXPECT_TRUE(takeQueued().empty());
}

TEST_F(PluginInstanceStateChangeTest, NameChangesListOnlyTheChangedParameters)
{
    SmartPtr<TestPluginInstance> instance = started();
    // A changed default value counts as a change too; only Pan (index 1) is listed, with its
    // unchanged name and the new default 0.75.
    instance->scripted(11)->defaultValue = 0.75;
    instance->parameterNameOrDefaultValueChanged();
    instance->processStateChanges();
    auto updates = takeQueuedOf<UpdateParametersNameOrDefaultValueNotification>();
    ASSERT_EQ(updates.size(), 1u);
    ASSERT_EQ(updates[0]->_parameters.size(), 1u);
    EXPECT_EQ(updates[0]->_parameters[0].parameterIndex, 1);
    EXPECT_EQ(updates[0]->_parameters[0].name, String("Pan"));
    EXPECT_EQ(updates[0]->_parameters[0].defaultNormalizedValue, 0.75);
}

TEST_F(PluginInstanceStateChangeTest, ParameterListChangeDropsQueuedValueUpdatesAndRestarts)
{
    SmartPtr<TestPluginInstance> instance = started();
    // A gesture and a value change are queued before the list change in the same processing step.
    instance->pluginBeginEditParameter(0, 10);
    instance->pluginChangedNormalizedValue(0, 10, 0.9);
    instance->parameterValuesChanged(false);
    instance->parameterListChanged(false);
    instance->processStateChanges();
    // The queued value update is stale: the restart reply carries the whole new picture.
    EXPECT_EQ(takeQueuedNames(), (Names{"BeginOrEndEditParameterNotification",
                                        "RequestRestartProcessingNotification"}));

    // The restart rebuilds the list, which returns true, clears every flag and ends the cue.
    EXPECT_TRUE(restart(*instance));
    EXPECT_FALSE(instance->getStateChangeFlags().any());
    EXPECT_FALSE(instance->isRestartCued());
    EXPECT_TRUE(instance->isParameterListValid());
}

TEST_F(PluginInstanceStateChangeTest, OneRestartRequestWhileCuedAndLaterFlagsAreKept)
{
    SmartPtr<TestPluginInstance> instance = started();
    // Latency, then buses, then an explicit request: once the first processing cues a restart, the
    // other two add no further request.
    instance->latencyChanged();
    instance->processStateChanges();
    instance->ioBusesChanged();
    instance->processStateChanges();
    instance->requestRestartProcessing(true);
    auto requests = takeQueuedOf<RequestRestartProcessingNotification>();
    ASSERT_EQ(requests.size(), 1u);
    // The single request keeps the skipFades of the first one (false); the later call with true
    // does not replace it.
    EXPECT_FALSE(requests[0]->_skipFades);
    // While cued, even a full update waits.
    instance->parameterValuesChanged(false);
    instance->processStateChanges();
    EXPECT_TRUE(takeQueued().empty());

    EXPECT_TRUE(restart(*instance));
    // One restart covers all three reports.
    EXPECT_EQ(instance->restartCalls, 1);
    EXPECT_FALSE(instance->getStateChangeFlags().any());
}

TEST_F(PluginInstanceStateChangeTest, AFailedRestartEndsTheCueAndTheNextChangeAsksAgain)
{
    SmartPtr<TestPluginInstance> instance = started();
    instance->latency = 64;
    instance->latencyChanged();
    instance->processStateChanges();
    EXPECT_EQ(takeQueuedOf<RequestRestartProcessingNotification>().size(), 1u);

    instance->refuseActivation = true;
    // The refusal escapes as the format's exception. Even so, the cue is ended and processing is
    // left, so the instance is not stuck waiting for a restart.
    EXPECT_THROW(restart(*instance), TestFormatException);
    EXPECT_FALSE(instance->isRestartCued());
    EXPECT_FALSE(instance->isInStateChangeProcessing());
    // The failed handshake is over; no new request until the plug-in reports again.
    EXPECT_FALSE(instance->getStateChangeFlags().any());
    instance->processStateChanges();
    EXPECT_TRUE(takeQueued().empty());

    instance->refuseActivation = false;
    instance->latencyChanged();
    instance->processStateChanges();
    EXPECT_EQ(takeQueuedOf<RequestRestartProcessingNotification>().size(), 1u);
    restart(*instance);
    // The new report cues a new restart, and that restart applies the latency of 64 set earlier.
    EXPECT_EQ(instance->getIOState()->latency, 64);
    EXPECT_FALSE(instance->getStateChangeFlags().any());
}

TEST_F(PluginInstanceStateChangeTest, LatencyReportsOnOtherThreadsSetTheFlagThere)
{
    SmartPtr<TestPluginInstance> instance = started();
    // A latency report from another thread sets its flag on that thread, so the flag is set once
    // the join returns.
    std::thread([&] { instance->latencyChanged(); }).join();
    EXPECT_TRUE(instance->getStateChangeFlags().isSet(StateChangeFlags::Latency));
    std::thread([&] { instance->ioBusesChanged(); }).join();
    // A bus report from another thread is posted instead. Its flag appears only after the posted
    // work runs.
    EXPECT_FALSE(instance->getStateChangeFlags().isSet(StateChangeFlags::IoBuses));
    runPostedWork();
    EXPECT_TRUE(instance->getStateChangeFlags().isSet(StateChangeFlags::IoBuses));
}

TEST_F(PluginInstanceStateChangeTest, UnchangedLatencyIsIgnoredOnlyWithTheVendorQuirk)
{
    for (const char* vendor : {"u-he", "Other"}) {
        SmartPtr<TestPluginInstance> instance = newInstance();
        instance->vendor = vendor;
        createInstance(*instance);
        instance->latencyChanged();
        // Under the quirk vendor name (the first pass), a report whose latency did not change sets
        // no flag. For any other vendor, every report sets it.
        EXPECT_EQ(instance->getStateChangeFlags().isSet(StateChangeFlags::Latency),
                  std::string(vendor) == "Other")
            << vendor;
    }
}

TEST_F(PluginInstanceStateChangeTest, TenUnchangedRestartsWithinFiveSecondsAreReportedOnce)
{
    SmartPtr<TestPluginInstance> instance = started();
    for (int i = 0; i < 10; ++i) {
        instance->latencyChanged();
        instance->processStateChanges();
        restart(*instance);
        // Reports are counted only over restarts that change nothing. Ten of them 400 ms apart end
        // at 3600 ms, within the 5 seconds.
        clock.advanceMillis(400);  // 3600 ms over the ten
    }
    // Exactly one report is sent for the ten, with the fixed reason text.
    auto reports = takeQueuedOf<PluginMisbehavingNotification>();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0]->_reason,
              String("Plug-in reported that IO bus or latency changed 10 times in 5 seconds but "
                     "in all cases nothing actually changed. This notification will be ignored "
                     "in the future to prevent audio drop outs."));
    // From now on latency and bus reports are ignored.
    instance->latencyChanged();
    instance->ioBusesChanged();
    EXPECT_FALSE(instance->getStateChangeFlags().any());
}

TEST_F(PluginInstanceStateChangeTest, UnchangedRestartsSpreadOverMoreThanFiveSecondsAreNotReported)
{
    SmartPtr<TestPluginInstance> instance = started();
    for (int i = 0; i < 25; ++i) {
        instance->latencyChanged();
        instance->processStateChanges();
        restart(*instance);
        // No ten consecutive restarts fit into 5 seconds (ten span 5400 ms), so even 25 of them
        // are never reported.
        clock.advanceMillis(600);  // the tenth comes 5400 ms after the first
    }
    EXPECT_TRUE(takeQueuedOf<PluginMisbehavingNotification>().empty());
    instance->latencyChanged();
    // Reports are still honoured, since the throttle never tripped.
    EXPECT_TRUE(instance->getStateChangeFlags().isSet(StateChangeFlags::Latency));
}

TEST_F(PluginInstanceStateChangeTest, ARestartThatChangesSomethingStartsTheCountAgain)
{
    SmartPtr<TestPluginInstance> instance = started();
    for (int i = 0; i < 15; ++i) {
        if (i == 7)
            instance->latency = instance->latency + 1;  // a real change in the middle
        instance->latencyChanged();
        instance->processStateChanges();
        restart(*instance);
    }
    EXPECT_TRUE(takeQueuedOf<PluginMisbehavingNotification>().empty());
}

TEST_F(PluginInstanceStateChangeTest, UndoStateChangesWaitForTheQuietTimeToPass)
{
    SmartPtr<TestPluginInstance> instance = newInstance();
    instance->withUndoHistory = true;
    createInstance(*instance);
    // The quiet time is set relative to the fixture's clock, which only moves when advanced.
    const int64_t now = base::core::System::getTimeMillis();
    instance->setUndoQuietUntil(now + 250);
    instance->parameterValuesChanged(false);
    // A value change within the quiet time does not reach the undo history.
    EXPECT_EQ(instance->undoStateChanges, 0);
    clock.advanceMillis(251);
    instance->parameterValuesChanged(false);
    // 251 ms later the quiet time has passed, so value changes and name changes each reach the
    // undo history.
    EXPECT_EQ(instance->undoStateChanges, 1);
    instance->parameterNameOrDefaultValueChanged();
    EXPECT_EQ(instance->undoStateChanges, 2);
}

}  // namespace
