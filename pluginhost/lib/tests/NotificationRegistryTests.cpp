// The notification registry, the class queries of notifications and the dispatch from a
// notification to its listener handler.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/core/Exception.h"
#include "protocol/AllNotifications.h"
#include "protocol/PluginHostNotificationListener.h"
#include "support/MessageWire.h"

using base::core::SmartPtr;
using namespace wire_test;

namespace {

// The wire order as peers know it, written out independently of NotificationTable.h.
const char* const kWireOrder[] = {
    "UpdateAllParametersNotification", "ParameterHoveredNotification",
    "UpdateParametersNameOrDefaultValueNotification", "UpdateParameterNotification",
    "BeginOrEndEditParameterNotification", "ClearParameterReferencesNotification",
    "CreateParameterContextMenuNotification", "ShowParameterContextMenuNotification",
    "InvokeParameterMenuItemActionNotification", "UpdateNotAutomatableParameterValueNotification",
    "PluginWindowMovedNotification", "PluginWindowSizedNotification",
    "PluginWindowRaisedByUserNotification", "PluginWindowClosedNotification",
    "PluginModifiedNotification", "RequestRestartProcessingNotification",
    "PluginRealtimeAppliedNotification", "SetChannelAccessFlagsNotification",
    "PluginMisbehavingNotification", "SelectMixerChannerNotification",
    "BusNamesChangedNotification", "DefineKeyNamesNotification",
    "DefineRemoteControlsNotification", "SuggestRemoteControlsPageNotification",
    "TransportActionRequest", "PluginProcessRequest", "CapsLockStateChangedNotification",
    "PluginVoiceInfoNotification", "UpdateHostParameterNotification",
    "BeginOrEndEditHostParameterNotification", "PluginStartedMakingUndoableChangeNotification",
    "PluginCanceledUndoableChangeNotification", "PluginMadeUndoableChangeNotification",
    "UpdateParameterValueDueToUndoOrRedoNotification", "RequestUndoNotification",
    "RequestRedoNotification", "SetWantsUndoContextUpdatesNotification",
    "HasGainAdjustmentMeteringNotification", "HasMiniCurveDisplayNotification",
    "MiniCurveDisplayIsDynamicNotification", "MiniCurveDisplayDataNotification",
    "SetWantsPluginProjectLocationNotification"};

class NotificationRegistryTest : public testing::Test
{
protected:
    // Each test runs after registerProtocol, and the tests below expect all 42 notification
    // classes to be registered by then.
    void SetUp() override { registerProtocol(); }
};

// Returns the message of the IOException that readNotification throws, or "(no exception)" when
// the read succeeds, so an accepted input shows up as a failed string comparison.
std::string readFailure(const Bytes& bytes)
{
    try {
        readNotification(bytes);
    } catch (const base::core::IOException& e) {
        return e.getMessage().toUtf8();
    }
    return "(no exception)";
}

// Records which handler ran, by the class name of the notification it was given.
class RecordingListener : public PluginHostNotificationListener
{
public:
    // These tests need no object, so getObject returns null.
    base::core::Object* getObject() override { return nullptr; }
    void notificationReceived(PluginHostNotification& notification) override
    {
        // Hands the notification back through dispatchTo, which the tests expect to call the one
        // handler for its class; that handler records the type name.
        notification.dispatchTo(*this);
    }

// Expands once per class and handler pair listed by PLUGINHOST_LISTENER_HANDLERS, so every handler
// is overridden to record the notification's type name; the macro is undefined right after use.
#define RECORD_HANDLER(Class, handler)                       \
    void handler(Class& notification) override               \
    {                                                        \
        calls.push_back(notification.getTypeName());         \
    }
    PLUGINHOST_LISTENER_HANDLERS(RECORD_HANDLER)
#undef RECORD_HANDLER

    std::vector<std::string> calls;
};

}  // namespace

TEST_F(NotificationRegistryTest, EntriesFollowTheWireOrderAndReadTheirOwnClass)
{
    const auto& registry = PluginHostNotification::getRegistry();
    // The registry must hold exactly as many entries as the wire list, in the same order.
    ASSERT_EQ(std::size(kWireOrder), registry.size());
    for (size_t i = 0; i < registry.size(); ++i) {
        SCOPED_TRACE(kWireOrder[i]);
        // Type ids are positions counted from one: the first entry has id 1 and the 42nd has id
        // 42.
        EXPECT_EQ(static_cast<int32_t>(i + 1), registry[i].typeId);
        EXPECT_STREQ(kWireOrder[i], registry[i].name);
        // Zero bytes are a valid body of every class (empty counts, false, null Strings).
        Bytes bytes = concat({int32LE(registry[i].typeId), int32LE(3), Bytes(64, 0)});
        SmartPtr<PluginHostNotification> read = readNotification(bytes);
        EXPECT_STREQ(registry[i].name, read->getTypeName());
        EXPECT_EQ(registry[i].typeId, read->getTypeId());
        EXPECT_EQ(3, read->_pluginInstanceId);
    }
}

TEST_F(NotificationRegistryTest, FirstAndLastIdsAreAcceptedAndOthersRefused)
{
    // Type 1 with an empty snapshot (17 bytes), type 42 with its one bool.
    SmartPtr<PluginHostNotification> first =
        readNotification(concat({int32LE(1), int32LE(2), Bytes(17, 0)}));
    EXPECT_STREQ("UpdateAllParametersNotification", first->getTypeName());
    // Type 42, instance 2, then a single body byte of 1, which must read as a true _wantsLocation.
    SmartPtr<PluginHostNotification> last = readNotification({42, 0, 0, 0, 2, 0, 0, 0, 1});
    EXPECT_STREQ("SetWantsPluginProjectLocationNotification", last->getTypeName());
    EXPECT_TRUE(static_cast<SetWantsPluginProjectLocationNotification&>(*last)._wantsLocation);

    // Ids 0, -1 and 43 lie outside 1..42; only the four type bytes are supplied, so the refusal
    // has to come from the id alone.
    for (int32_t id : {0, -1, 43})
        EXPECT_EQ("Unknown notification type", readFailure(int32LE(id))) << id;
}

TEST_F(NotificationRegistryTest, UnknownTypeConsumesOnlyItsFourBytes)
{
    Bytes bytes = concat({int32LE(43), int32LE(3)});
    LittleEndianInput in(bytes);
    EXPECT_THROW(PluginHostNotification::read(in), base::core::IOException);
    // The type id is read and rejected before anything else, so the instance id stays unread and 4
    // of the 8 bytes are consumed.
    EXPECT_EQ(4u, in.consumed());
}

TEST_F(NotificationRegistryTest, SecondRegistrationChangesNothing)
{
    // Registering again must neither add entries nor renumber classes; the 14th and 42nd classes
    // keep their positions as sTypeId.
    PluginHostNotification::registerAll();
    EXPECT_EQ(42u, PluginHostNotification::getRegistry().size());
    EXPECT_EQ(14, PluginWindowClosedNotification::sTypeId);
    EXPECT_EQ(42, SetWantsPluginProjectLocationNotification::sTypeId);
}

TEST_F(NotificationRegistryTest, NothingReadsBeforeTheRegistryIsBuilt)
{
    // With the registry destroyed, even the valid id 14 is unknown; after registerAll rebuilds it,
    // the same bytes read as the 14th class.
    PluginHostNotification::destroyRegistry();
    EXPECT_EQ("Unknown notification type", readFailure({14, 0, 0, 0, 3, 0, 0, 0}));
    PluginHostNotification::registerAll();
    EXPECT_STREQ("PluginWindowClosedNotification",
                 readNotification({14, 0, 0, 0, 3, 0, 0, 0})->getTypeName());
}

TEST_F(NotificationRegistryTest, ClassQueriesAnswerPerClass)
{
    for (const auto& entry : PluginHostNotification::getRegistry()) {
        SCOPED_TRACE(entry.name);
        SmartPtr<PluginHostNotification> notification =
            readNotification(concat({int32LE(entry.typeId), int32LE(0), Bytes(64, 0)}));
        std::string name = entry.name;
        EXPECT_TRUE(notification->isNotification());
        // Across all classes, only context-menu creation flushes immediately, and only the start
        // of an undoable change does not process state changes first.
        EXPECT_EQ(name == "CreateParameterContextMenuNotification",
                  notification->flushImmediately());
        EXPECT_EQ(name != "PluginStartedMakingUndoableChangeNotification",
                  notification->processStateChangesFirst());
    }
}

TEST_F(NotificationRegistryTest, DispatchCallsTheHandlerOfTheNotificationsOwnClass)
{
    RecordingListener listener;
    for (const auto& entry : PluginHostNotification::getRegistry()) {
        SmartPtr<PluginHostNotification> notification =
            readNotification(concat({int32LE(entry.typeId), int32LE(0), Bytes(64, 0)}));
        listener.notificationReceived(*notification);
        // Requiring exactly one recorded call per notification catches both a missing dispatch and
        // one that reaches several handlers; the list is cleared for the next entry.
        ASSERT_EQ(1u, listener.calls.size()) << entry.name;
        EXPECT_EQ(entry.name, listener.calls.front());
        listener.calls.clear();
    }
}

TEST_F(NotificationRegistryTest, HandlersDoNothingUnlessOverridden)
{
    // Only the misbehaviour handler is overridden: every other notification passes silently.
    struct MisbehaviourListener : PluginHostNotificationListener {
        base::core::Object* getObject() override { return nullptr; }
        void notificationReceived(PluginHostNotification& n) override { n.dispatchTo(*this); }
        void onPluginMisbehaving(PluginMisbehavingNotification& n) override
        {
            reasons.push_back(n._reason.toUtf8());
        }
        std::vector<std::string> reasons;
    } listener;
    // Built directly rather than read from bytes; the window-closed notification reaches the base
    // handler and must leave reasons untouched, so only the misbehaviour reason is recorded.
    PluginMisbehavingNotification misbehaving("Returned NaN");
    PluginWindowClosedNotification closed;
    listener.notificationReceived(closed);
    listener.notificationReceived(misbehaving);
    EXPECT_EQ(std::vector<std::string>{"Returned NaN"}, listener.reasons);
}
