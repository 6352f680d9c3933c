// PluginInstance: construction, names and quirks, the creation steps, the start of
// notifications, the notification path, shutdown, realtime mode, channel access flags, debug
// actions, preset application and text decoding; driven through the tests' own format.

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "protocol/AllNotifications.h"
#include "support/InstanceTestFixture.h"

using base::core::SmartPtr;
using base::core::String;

namespace {

using Names = std::vector<std::string>;

// Uses the shared instance fixture unchanged. Each test builds its own TestPluginInstance and
// decides how far to take it through creation.
class PluginInstanceTest : public InstanceTestFixture
{
};

TEST_F(PluginInstanceTest, BlockDurationIsTruncatedAndZeroWithoutASampleRate)
{
    struct Case {
        int32_t sampleRate;
        int32_t blockSize;
        int64_t nanos;
    };
    // Duration in nanoseconds is blockSize / sampleRate, truncated. 512 / 48000 s = 10666666.67 ns
    // gives 10666666; 1 / 44100 s = 22675.7 ns gives 22675. 2147483647 samples at 1 Hz is
    // 2147483647 s = 2.147e18 ns, which still fits in int64 (max about 9.22e18). A zero or
    // negative sample rate gives 0.
    const Case cases[] = {
        {48000, 512, 10666666},
        {44100, 1, 22675},
        {1, 2147483647, 2147483647000000000},
        {0, 512, 0},  // would divide by zero
        {-48000, 512, 0},
    };
    for (const Case& c : cases) {
        SmartPtr<TestPluginInstance> instance = newInstance(c.sampleRate, c.blockSize);
        EXPECT_EQ(instance->blockDuration(), c.nanos) << c.sampleRate << " / " << c.blockSize;
    }
}

TEST_F(PluginInstanceTest, NamesStartAsPlaceholdersAndQuirksFollowTheVendorName)
{
    SmartPtr<TestPluginInstance> fresh = newInstance();
    // Before initNamesAndQuirks runs, the log category is a placeholder. Colour and channel index
    // start at -1, and the instance starts inactive.
    EXPECT_EQ(fresh->getLogCategory(), String("(Uninitialized plug-in)"));
    EXPECT_EQ(fresh->getChannelColor(), -1);
    EXPECT_EQ(fresh->getChannelIndex(), -1);
    EXPECT_EQ(fresh->getActivationState(), PluginInstance::Inactive);

    struct Case {
        const char* vendor;
        bool latencyQuirk;
        bool acqua;
    };
    // Quirks match whole vendor names regardless of case: a trailing space or a longer name
    // matches none.
    const Case cases[] = {
        {"u-he", true, false},
        {"U-HE", true, false},
        {"u-he ", false, false},
        {"D16 Group Audio Software", true, false},
        {"d16 group audio software", true, false},
        {"Acqua", false, true},
        {"ACQUA", false, true},
        {"Acquarium", false, false},
        {"", false, false},
    };
    for (const Case& c : cases) {
        SmartPtr<TestPluginInstance> instance = newInstance();
        instance->vendor = c.vendor;
        instance->product = "Synth";
        instance->initNamesAndQuirks();
        EXPECT_EQ(instance->ignoresUnchangedLatency(), c.latencyQuirk) << c.vendor;
        EXPECT_EQ(instance->isAcquaQuirk(), c.acqua) << c.vendor;
        // The log category is the vendor and the product joined by one space, so an empty vendor
        // gives " Synth".
        EXPECT_EQ(instance->getLogCategory().toUtf8(), std::string(c.vendor) + " Synth");
    }
}

TEST_F(PluginInstanceTest, StartOfNotificationsSendsTheInitialNotificationsInOrder)
{
    SmartPtr<TestPluginInstance> instance = newInstance();
    instance->scriptedParameters = {{0, 10, "Gain", 0.5, 0.5}};
    // Flags set before notifications start are not sent at once. They go out with the initial
    // notifications, last.
    instance->setChannelAccessFlags(2);  // before the start: reaches the engine with it
    // keepInitial leaves the initial notifications in the queue instead of discarding them, so
    // their order can be checked.
    createInstance(*instance, /*keepInitial=*/true);
    EXPECT_EQ(takeQueuedNames(),
              (Names{"DefineKeyNamesNotification", "DefineRemoteControlsNotification",
                     "HasGainAdjustmentMeteringNotification", "HasMiniCurveDisplayNotification",
                     "MiniCurveDisplayIsDynamicNotification",
                     "SetWantsPluginProjectLocationNotification",
                     "SetChannelAccessFlagsNotification"}));
}

TEST_F(PluginInstanceTest, NotificationsBeforeTheStartAreDroppedButMisbehaviourIsHeld)
{
    SmartPtr<TestPluginInstance> instance = newInstance();
    // 1.5 lies outside the normalized range 0 to 1, so reading it counts as misbehaviour.
    instance->scriptedParameters = {{0, 10, "Gain", 1.5, 0.5}};  // an invalid value
    instance->initNamesAndQuirks();
    instance->activate();
    // finishCreation seeds the known values and so reads the invalid value: held.
    instance->finishCreation(&handler());
    instance->modified();
    instance->pluginBeginEditParameter(0, 10);
    // Ordinary notifications before the start are dropped, not queued for later, while the
    // misbehaviour report is held back.
    EXPECT_TRUE(takeQueued().empty());
    EXPECT_TRUE(instance->hasHeldMisbehaviours());

    // Starting notifications sends the held report once, with this instance's id, and clears the
    // held list.
    instance->startNotifications();
    auto reports = takeQueuedOf<PluginMisbehavingNotification>();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0]->_reason,
              String("Plug-in returned invalid noramlized value for parameter with id 10: 1.5"));
    EXPECT_EQ(reports[0]->_pluginInstanceId, instance->getInstanceId());
    EXPECT_FALSE(instance->hasHeldMisbehaviours());
}

TEST_F(PluginInstanceTest, NotificationsCarryTheInstanceIdAndPendingChangesGoFirst)
{
    SmartPtr<TestPluginInstance> instance = newInstance();
    instance->scriptedParameters = {{0, 10, "Gain", 0.5, 0.5}};
    createInstance(*instance);
    // The name report comes before the rename. The rename is still caught because names are
    // compared only when the pending change is processed.
    instance->parameterNameOrDefaultValueChanged();
    instance->scripted(10)->name = "Volume";
    // modified() first processes the pending change, so the name notification comes ahead of the
    // modified one, and both carry instance id 1.
    instance->modified();
    auto queued = takeQueued();
    ASSERT_EQ(queued.size(), 2u);
    EXPECT_STREQ(queued[0]->getTypeName(), "UpdateParametersNameOrDefaultValueNotification");
    EXPECT_STREQ(queued[1]->getTypeName(), "PluginModifiedNotification");
    for (const auto& response : queued) {
        auto* notification = dynamic_cast<PluginHostNotification*>(response.get());
        ASSERT_NE(notification, nullptr);
        EXPECT_EQ(notification->_pluginInstanceId, 1);
    }
}

TEST_F(PluginInstanceTest, ModifiedFromAnotherThreadIsPostedAndSkippedDuringStateTransfer)
{
    SmartPtr<TestPluginInstance> instance = newInstance();
    createInstance(*instance);
    // A report from another thread only posts work. The notification appears once the posted work
    // runs on the host's side.
    std::thread([&] { instance->modified(); }).join();
    EXPECT_TRUE(takeQueued().empty());  // nothing runs inline on the plug-in's thread
    runPostedWork();
    EXPECT_EQ(takeQueuedNames(), (Names{"PluginModifiedNotification"}));

    // Modified reports raised while a preset loads are skipped, so loading a preset does not mark
    // the instance modified.
    instance->applyPreset("preset");  // the plug-in marks itself modified while it loads
    runPostedWork();
    EXPECT_TRUE(takeQueuedOf<PluginModifiedNotification>().empty());
}

TEST_F(PluginInstanceTest, WorkPostedForAnInstanceThatIsShutDownMeanwhileDoesNothing)
{
    SmartPtr<TestPluginInstance> instance = newInstance();
    instance->scriptedParameters = {{0, 10, "Gain", 0.5, 0.5}};
    createInstance(*instance);
    std::thread([&] {
        instance->modified();
        instance->pluginChangedNormalizedValue(0, 10, 0.7);
        instance->pluginBeginEditParameter(0, 10);
    }).join();
    // Shutting down before the posted work runs turns that work into no-ops: nothing is queued,
    // and the last known value of id 10 stays at 0.5.
    instance->shutDown();
    takeQueued();
    runPostedWork();
    EXPECT_TRUE(takeQueued().empty());
    EXPECT_EQ(instance->lastKnown().at(10), 0.5);
}

TEST_F(PluginInstanceTest, ShutDownWhileProcessingStopsClosesDeactivatesAndDestroysInOrder)
{
    SmartPtr<TestPluginInstance> instance = newInstance();
    createInstance(*instance);
    instance->setProcessing();
    // The calls of creation and of starting processing are cleared, so only the shutdown's own
    // calls are compared.
    instance->calls.clear();
    instance->shutDown();
    // A processing instance is stopped before its window is closed, then deactivated, then
    // destroyed. Only the window close is notified.
    EXPECT_EQ(instance->calls,
              (std::vector<std::string>{"stopProcessing", "destroyGui", "deactivate", "destroy"}));
    EXPECT_EQ(instance->getActivationState(), PluginInstance::ShutDown);
    EXPECT_TRUE(instance->isShuttingDown());
    EXPECT_EQ(takeQueuedNames(), (Names{"PluginWindowClosedNotification"}));
}

TEST_F(PluginInstanceTest, ShutDownOfAnInactiveInstanceOnlyClosesAndDestroysOnce)
{
    SmartPtr<TestPluginInstance> instance = newInstance();
    instance->shutDown();
    // An inactive instance has nothing to stop or deactivate: only the window close and the
    // destroy are called.
    EXPECT_EQ(instance->calls, (std::vector<std::string>{"destroyGui", "destroy"}));
    EXPECT_EQ(instance->getActivationState(), PluginInstance::ShutDown);
    // The second shutdown finds the native plug-in gone, so the call count stays at 2.
    instance->shutDown();  // the native plug-in is gone: nothing is called again
    EXPECT_EQ(instance->calls.size(), 2u);
}

TEST_F(PluginInstanceTest, RealtimeModeChanges)
{
    // Same mode as requested and applied: answered at once, no restart.
    SmartPtr<TestPluginInstance> active = newInstance();
    createInstance(*active);
    active->setRealtime(true);
    EXPECT_EQ(takeQueuedNames(), (Names{"PluginRealtimeAppliedNotification"}));
    EXPECT_FALSE(active->isRestartCued());

    // A change while active asks for a restart with skipped fades; the restart applies it.
    active->setRealtime(false);
    auto requests = takeQueuedOf<RequestRestartProcessingNotification>();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0]->_skipFades);
    EXPECT_TRUE(active->getAppliedRealtime());
    bool rebuilt = true;
    // rebuilt is set to false because the parameter list did not change; the restart only applies
    // the realtime mode.
    active->readyToRestartProcessing(rebuilt);
    EXPECT_FALSE(rebuilt);
    EXPECT_FALSE(active->getAppliedRealtime());
    EXPECT_FALSE(active->getIOState()->realtime);
    // The realtime change is reported once: the first take returns true and clears it.
    EXPECT_TRUE(active->takeRealtimeChangePending());
    EXPECT_FALSE(active->takeRealtimeChangePending());

    // While inactive the mode applies at once; the change is still reported once.
    SmartPtr<TestPluginInstance> inactive = newInstance();
    inactive->setRealtime(false);
    EXPECT_FALSE(inactive->getAppliedRealtime());
    EXPECT_FALSE(inactive->isRestartCued());
    EXPECT_TRUE(inactive->takeRealtimeChangePending());
}

TEST_F(PluginInstanceTest, DebugActions)
{
    SmartPtr<TestPluginInstance> instance = newInstance();
    instance->scriptedParameters = {{0, 10, "A", 0.1, 0}, {1, 11, "B", 0.2, 0}};
    createInstance(*instance);

    // Exact text only, and re-adding with nothing dropped does not touch the list.
    instance->invokeDebugAction("Simulate-Crash");
    instance->invokeDebugAction("simulate-re-add-first-param");
    instance->invokeDebugAction("no-such-action");
    EXPECT_FALSE(instance->getStateChangeFlags().any());

    // The mixer-control switch twice: flags 7 then 0, each sent.
    instance->invokeDebugAction("simulate-mixer-control");
    instance->invokeDebugAction("simulate-mixer-control");
    auto flags = takeQueuedOf<SetChannelAccessFlagsNotification>();
    ASSERT_EQ(flags.size(), 2u);
    // Each switch sends its flags: on gives 7, off gives 0.
    EXPECT_EQ(flags[0]->_value, 7);
    EXPECT_EQ(flags[1]->_value, 0);
    EXPECT_EQ(instance->getChannelAccessFlags(), 0);

    // Dropping the first parameter changes the list: a restart rebuilds it without it.
    instance->invokeDebugAction("simulate-delete-first-param");
    EXPECT_TRUE(instance->getStateChangeFlags().isSet(StateChangeFlags::ParamList));
    bool rebuilt = false;
    instance->readyToRestartProcessing(rebuilt);
    EXPECT_TRUE(rebuilt);
    ASSERT_EQ(instance->getParameters().size(), 1u);
    EXPECT_EQ(instance->getParameters()[0]->id, 11);
    // The remaining parameter keeps id 11 but moves to list index 0.
    EXPECT_EQ(instance->getParameters()[0]->listIndex, 0);

    // Gesture calls of the plug-in are ignored while the switch is on.
    instance->invokeDebugAction("simulate-missing-begin-end-edit");
    takeQueued();
    instance->pluginBeginEditParameter(1, 11);
    EXPECT_TRUE(takeQueued().empty());
}

TEST_F(PluginInstanceTest, DroppingMoreParametersThanThereAreLeavesAnEmptyList)
{
    SmartPtr<TestPluginInstance> instance = newInstance();
    instance->scriptedParameters = {{0, 10, "A", 0.1, 0}};
    createInstance(*instance);
    // Three drops with one parameter: dropping from an empty list does nothing, so the rebuilt
    // list is empty and both lookups return null.
    for (int i = 0; i < 3; ++i)
        instance->invokeDebugAction("simulate-delete-first-param");
    instance->rebuildParameterList();
    EXPECT_TRUE(instance->getParameters().empty());
    EXPECT_EQ(instance->findParameterByPluginIndex(0), nullptr);
    EXPECT_EQ(instance->findParameterById(10), nullptr);
}

TEST_F(PluginInstanceTest, PresetThatThrowsPutsTheFlagsBackAndReportsNoChange)
{
    SmartPtr<TestPluginInstance> instance = newInstance();
    instance->scriptedParameters = {{0, 10, "Gain", 0.5, 0.5}};
    instance->withUndoHistory = true;
    createInstance(*instance);
    instance->throwOnLoadPreset = true;
    instance->presetValues = {{10, 0.9}};
    // The format's preset error escapes as an IOException. Loading, state transfer and undo
    // restoring are all reset afterwards; no value flag, undo record or notification is left
    // behind.
    EXPECT_THROW(instance->applyPreset("broken"), base::core::IOException);
    EXPECT_FALSE(instance->isLoadingPreset());
    EXPECT_FALSE(instance->isStateTransferInProgress());
    EXPECT_FALSE(instance->undoRestoring);
    EXPECT_FALSE(instance->getStateChangeFlags().isSet(StateChangeFlags::ParamValues));
    EXPECT_TRUE(instance->undoRecords.empty());
    EXPECT_TRUE(takeQueued().empty());
}

TEST_F(PluginInstanceTest, PresetValuesAreNoEditsAndEndInOneFullUpdate)
{
    SmartPtr<TestPluginInstance> instance = newInstance();
    instance->scriptedParameters = {{0, 10, "Gain", 0.5, 0.5}};
    instance->withUndoHistory = true;
    createInstance(*instance);
    instance->presetValues = {{10, 0.9}};
    instance->applyPreset("good");
    // Values set by a preset are not recorded as edits; the undo history is told to forget once
    // instead.
    EXPECT_TRUE(instance->undoRecords.empty());
    EXPECT_EQ(instance->undoForgotten, 1);
    EXPECT_TRUE(instance->getStateChangeFlags().isSet(StateChangeFlags::ParamValues));
    instance->processStateChanges();
    auto updates = takeQueuedOf<UpdateAllParametersNotification>();
    ASSERT_EQ(updates.size(), 1u);
    // The value change ends in one full update that carries the preset's value 0.9.
    ASSERT_EQ(updates[0]->_state->parameterStates.size(), 1u);
    EXPECT_EQ(updates[0]->_state->parameterStates[0]->value, 0.9);
}

TEST_F(PluginInstanceTest, CapturedStateListsUndoUpdatedParametersOnce)
{
    SmartPtr<TestPluginInstance> instance = newInstance();
    instance->scriptedParameters = {{0, 10, "A", 0.1, 0}, {1, 11, "B", 0.2, 0}};
    createInstance(*instance);
    instance->markUndoUpdated(11);
    // Id 11 is reported as index 1, while id 99 matches no parameter and is dropped.
    instance->markUndoUpdated(99);  // no longer a parameter: dropped
    SmartPtr<PluginInstanceState> first = instance->captureState();
    EXPECT_EQ(first->undoRedoParameterIndexes, (std::vector<int32_t>{1}));
    ASSERT_EQ(first->parameterStates.size(), 2u);
    EXPECT_EQ(first->parameterStates[1]->value, 0.2);
    // Each parameter state shares its info object with the instance's parameter list.
    EXPECT_EQ(first->parameterStates[1]->info.get(), instance->getParameters()[1].get());
    EXPECT_FALSE(instance->isStateTransferInProgress());
    // The list of undo-updated parameters is used up by the first capture, so the second one lists
    // none.
    EXPECT_TRUE(instance->captureState()->undoRedoParameterIndexes.empty());
}

TEST_F(PluginInstanceTest, CapturedProgramListFollowsThePluginWithinBounds)
{
    SmartPtr<TestPluginInstance> instance = newInstance();
    createInstance(*instance);
    struct Case {
        int32_t reported;
        size_t listed;
    };
    // The number of programs listed is clamped: a negative count gives 0, and 2147483647 is capped
    // at 16384.
    for (const Case& c : {Case{1, 1}, Case{0, 0}, Case{-5, 0}, Case{2147483647, 16384}}) {
        instance->programCount = c.reported;
        SmartPtr<PluginInstanceState> state = instance->captureState();
        EXPECT_EQ(state->programs.size(), c.listed) << c.reported;
    }
    instance->programCount = 1;
    EXPECT_EQ(instance->captureState()->programs[0]->name, String("Init"));
}

TEST_F(PluginInstanceTest, CapsLockStateIsReportedOnlyWhenItChanges)
{
    SmartPtr<TestPluginInstance> instance = newInstance();
    createInstance(*instance);
    instance->setCapsLockState(true);
    instance->setCapsLockState(true);
    instance->setCapsLockState(false);
    auto states = takeQueuedOf<CapsLockStateChangedNotification>();
    ASSERT_GE(states.size(), 1u);
    EXPECT_FALSE(states.back()->_isOn);
    // The caps-lock state is compared with the last one reported, which another test may have
    // left. So the first call may or may not send; the repeat never does.
    EXPECT_LE(states.size(), 2u);  // the first may match a state another test left
}

TEST_F(PluginInstanceTest, PluginTextIsUtf8ElseLatin1)
{
    const char utf8[] = "Gr\xC3\xBC\xC3\x9F";
    const char latin1[] = "Gr\xFC\xDF";
    // Valid UTF-8 is returned unchanged. The bytes that are not valid UTF-8 are read as Latin-1
    // and re-encoded, giving the same UTF-8 bytes.
    EXPECT_EQ(PluginInstance::decodePluginText(utf8, 6), String("Gr\xC3\xBC\xC3\x9F"));
    EXPECT_EQ(PluginInstance::decodePluginText(latin1, 4), String("Gr\xC3\xBC\xC3\x9F"));
    // A null pointer or a negative length gives the empty text.
    EXPECT_EQ(PluginInstance::decodePluginText(nullptr, 4), String());
    EXPECT_EQ(PluginInstance::decodePluginText(utf8, -1), String());
}

}  // namespace
