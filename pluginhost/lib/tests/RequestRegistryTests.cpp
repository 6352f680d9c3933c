// The request registry: wire type ids, names, factories and the bounds of PluginHostRequest::read.

#include <gtest/gtest.h>

#include <string>

#include "base/core/Exception.h"
#include "protocol/AllRequests.h"
#include "support/MessageWire.h"

using base::core::SmartPtr;
using namespace wire_test;

namespace {

// The wire order as peers know it, written out independently of RequestTable.h: a line moved
// there changes every id after it and must fail here.
const char* const kWireOrder[] = {
    "CreatePluginInstanceRequest", "OpenGUIRequest", "SetWindowTitleRequest",
    "SetIsChannelSelectedRequest", "SetIsChannelVisibleRequest", "SetChannelNameRequest",
    "SetChannelIdRequest", "SetIsCursorChannelRequest", "SetChannelColorRequest",
    "SetChannelPurposeRequest", "SetChannelIndexRequest", "UpdateHardwareChannelMappingRequest",
    "SetRealtimeRequest", "SetPluginRealtimeRequest", "CloseGUIRequest", "ShowGUIRequest",
    "HideGUIRequest", "SetParameterMappingIndicationRequest",
    "SetParameterAutomationIndicationRequest", "LoadPresetRequest", "SavePresetRequest",
    "SetCurrentProgramRequest", "ComputeParameterTextFromNormalizedValueRequest",
    "ComputeParameterNormalizedValueFromTextRequest", "CreatedContextMenuRequest",
    "SetAudioInputBusActiveStateRequest", "ReadyToRestartProcessingRequest",
    "UnloadPluginRequest", "DestroyPluginInstanceRequest", "InvokeDebugActionPluginRequest",
    "ShutdownRequest", "PingRequest", "CheckIsRespondingRequest", "ActivateAppGUIRequest",
    "DeactivateAppGUIRequest", "SetIsComputerKeyboardNoteInputEnabledRequest",
    "RestorePluginUndoStateRequest", "SetUndoNameRequest", "SetCanUndoRequest",
    "SetRedoNameRequest", "SetCanRedoRequest", "BeginOrEndTouchParameterFromApplicationRequest",
    "ParameterAdjustedFromApplicationRequest", "ParameterIsModulatedRequest",
    "ParameterIsNoLongerModulatedRequest", "SetPluginProjectLocationRequest",
    "MiniCurveDisplayFetchDataRequest", "MiniCurveDisplayIsObservedRequest"};

// Registers the protocol before each test, so that tests which read requests from bytes find the
// registry filled.
class RequestRegistryTest : public testing::Test
{
protected:
    void SetUp() override { registerProtocol(); }
};

// Returns the message of the IOException that reading the bytes throws, or "(no exception)" if the
// read succeeds. Exceptions of any other type pass through to the test.
std::string readFailure(const Bytes& bytes)
{
    try {
        readRequest(bytes);
    } catch (const base::core::IOException& e) {
        return e.getMessage().toUtf8();
    }
    return "(no exception)";
}

}  // namespace

// Checks each entry against kWireOrder: the type id is the 1-based position, and the entry's
// factory makes an object of that same class. A fresh object has async request id -1 and no
// handler.
TEST_F(RequestRegistryTest, EntriesFollowTheWireOrderAndMakeTheirOwnClass)
{
    const auto& registry = PluginHostRequest::getRegistry();
    ASSERT_EQ(std::size(kWireOrder), registry.size());
    for (size_t i = 0; i < registry.size(); ++i) {
        SCOPED_TRACE(kWireOrder[i]);
        EXPECT_EQ(static_cast<int32_t>(i + 1), registry[i].typeId);
        EXPECT_STREQ(kWireOrder[i], registry[i].name);
        // A count of 0 straight from the factory shows that the factory keeps no reference of its
        // own. The SmartPtr below becomes the object's only owner.
        PluginHostRequest* raw = registry[i].factory(nullptr);
        EXPECT_EQ(0, raw->getRefCount());
        SmartPtr<PluginHostRequest> made(raw);
        EXPECT_STREQ(registry[i].name, made->getTypeName());
        EXPECT_EQ(registry[i].typeId, made->getTypeId());
        EXPECT_EQ(-1, made->_asyncRequestId);
        EXPECT_EQ(nullptr, made->_handler);
    }
}

// Registering again leaves 48 entries with unchanged ids. ShowGUIRequest stays at 16 and
// MiniCurveDisplayIsObservedRequest at 48, matching their positions in kWireOrder.
TEST_F(RequestRegistryTest, SecondRegistrationChangesNothing)
{
    PluginHostRequest::registerAll();
    EXPECT_EQ(48u, PluginHostRequest::getRegistry().size());
    EXPECT_EQ(16, ShowGUIRequest::sTypeId);
    EXPECT_EQ(48, MiniCurveDisplayIsObservedRequest::sTypeId);
}

TEST_F(RequestRegistryTest, FirstAndLastIdsAreAcceptedAndOthersRefusedWithTheirId)
{
    SmartPtr<PluginHostRequest> first = readRequest(requestBytes(CreatePluginInstanceRequest()));
    // Type id 48 is followed by an int32 3 and a single byte 1, enough for that request's fields.
    SmartPtr<PluginHostRequest> last = readRequest(concat({int32LE(48), int32LE(3), {1}}));
    const PluginHostRequest& firstObject = *first;
    const PluginHostRequest& lastObject = *last;
    EXPECT_EQ(typeid(CreatePluginInstanceRequest), typeid(firstObject));
    EXPECT_EQ(typeid(MiniCurveDisplayIsObservedRequest), typeid(lastObject));

    // Ids below 1 or above 48 are refused. The message carries the id read as a signed int32, so
    // even INT32_MIN prints as a negative number.
    EXPECT_EQ("Unknown request type 0", readFailure(int32LE(0)));
    EXPECT_EQ("Unknown request type -1", readFailure(int32LE(-1)));
    EXPECT_EQ("Unknown request type 49", readFailure(int32LE(49)));
    EXPECT_EQ("Unknown request type -2147483648", readFailure(int32LE(INT32_MIN)));
}

// The unknown id 49 fails after its four bytes, and the eight bytes after it are left unread in
// the stream.
TEST_F(RequestRegistryTest, UnknownTypeConsumesOnlyItsFourBytes)
{
    Bytes bytes = concat({int32LE(49), int32LE(16), int32LE(3)});
    LittleEndianInput in(bytes);
    EXPECT_THROW(PluginHostRequest::read(nullptr, in), base::core::IOException);
    EXPECT_EQ(4u, in.consumed());
}

TEST_F(RequestRegistryTest, ReadsTheDocumentedShowGuiAndPingBytes)
{
    // 0x10 is type 16, ShowGUIRequest, and the next int32 is its instance id 3. That request
    // awaits no reply, so no async id is read and it stays at -1.
    SmartPtr<PluginHostRequest> show = readRequest({0x10, 0, 0, 0, 0x03, 0, 0, 0});
    const PluginHostRequest& showObject = *show;
    ASSERT_EQ(typeid(ShowGUIRequest), typeid(showObject));
    EXPECT_EQ(3, static_cast<ShowGUIRequest&>(*show)._pluginInstanceId);
    EXPECT_EQ(-1, show->_asyncRequestId);

    // 0x20 is type 32, PingRequest. Ping carries no instance id, so the int32 after the type is
    // its async request id, 5.
    SmartPtr<PluginHostRequest> ping = readRequest({0x20, 0, 0, 0, 0x05, 0, 0, 0});
    const PluginHostRequest& pingObject = *ping;
    ASSERT_EQ(typeid(PingRequest), typeid(pingObject));
    EXPECT_EQ(5, ping->_asyncRequestId);
}

// Writing gives the same eight bytes that the reading test above parses.
TEST_F(RequestRegistryTest, WritesTheDocumentedShowGuiAndPingBytes)
{
    ShowGUIRequest show;
    show._pluginInstanceId = 3;
    EXPECT_EQ("10 00 00 00 03 00 00 00", hex(requestBytes(show)));
    PingRequest ping;
    ping._asyncRequestId = 5;
    EXPECT_EQ("20 00 00 00 05 00 00 00", hex(requestBytes(ping)));
}

// Once the registry is destroyed, even id 1 is unknown. registerAll then rebuilds all 48 entries
// with the same ids as before.
TEST_F(RequestRegistryTest, RegistryCanBeRebuiltAfterItWasDestroyed)
{
    PluginHostRequest::destroyRegistry();
    EXPECT_EQ("Unknown request type 1", readFailure(int32LE(1)));
    PluginHostRequest::registerAll();
    EXPECT_EQ(48u, PluginHostRequest::getRegistry().size());
    EXPECT_EQ(16, ShowGUIRequest::sTypeId);
}

// The class constants that differ from the defaults (false, and true for
// processesStateChangesAfterRun of instance requests); every other class answers the defaults.
TEST_F(RequestRegistryTest, ClassConstantsAnswerPerClass)
{
    // One flag per predicate checked below. destroy and processesAfterRun are checked only on
    // PluginInstanceRequest subclasses.
    struct Expected {
        const char* name;
        bool awaitsReply, sentAtOnce, flushedImmediately, destroy, urgent, synchronousReply,
            processesAfterRun;
    };
    const Expected kSpecial[] = {
        {"CreatePluginInstanceRequest", true, false, true, false, false, false, true},
        {"SetRealtimeRequest", true, false, false, false, false, false, true},
        {"LoadPresetRequest", true, false, false, false, false, false, true},
        {"SavePresetRequest", true, false, false, false, false, false, true},
        {"ComputeParameterTextFromNormalizedValueRequest", true, false, false, false, false, false, true},
        {"ComputeParameterNormalizedValueFromTextRequest", true, false, false, false, false, false, true},
        {"CreatedContextMenuRequest", false, false, false, false, false, true, true},
        {"ReadyToRestartProcessingRequest", true, false, false, false, false, false, false},
        {"UnloadPluginRequest", true, true, true, true, false, false, true},
        {"DestroyPluginInstanceRequest", false, true, true, true, false, false, true},
        {"InvokeDebugActionPluginRequest", false, false, true, false, false, false, true},
        {"ShutdownRequest", false, true, true, false, false, false, true},
        {"PingRequest", true, false, true, false, false, false, true},
        {"CheckIsRespondingRequest", true, false, false, false, true, false, true},
        {"RestorePluginUndoStateRequest", true, false, false, false, false, false, true},
    };
    for (const auto& entry : PluginHostRequest::getRegistry()) {
        SCOPED_TRACE(entry.name);
        // Classes missing from kSpecial must answer false to everything except
        // processesStateChangesAfterRun, which must be true.
        Expected expected{entry.name, false, false, false, false, false, false, true};
        for (const Expected& special : kSpecial) {
            if (std::string(special.name) == entry.name)
                expected = special;
        }
        SmartPtr<PluginHostRequest> request(entry.factory(nullptr));
        EXPECT_EQ(expected.awaitsReply, request->awaitsReply());
        EXPECT_EQ(expected.sentAtOnce, request->isSentAtOnce());
        EXPECT_EQ(expected.flushedImmediately, request->isFlushedImmediately());
        EXPECT_EQ(expected.urgent, request->isUrgent());
        EXPECT_EQ(expected.synchronousReply, request->isSynchronousReplyToNotification());
        // Host-level requests fail this cast, so their destroy and after-run answers are never
        // compared.
        if (auto* instanceRequest = dynamic_cast<PluginInstanceRequest*>(request.get())) {
            EXPECT_EQ(expected.destroy, instanceRequest->isDestroyRequest());
            EXPECT_EQ(expected.processesAfterRun, instanceRequest->processesStateChangesAfterRun());
        }
    }
}

TEST_F(RequestRegistryTest, OnlyRequestsWithAnInstanceIdClaimAnInstance)
{
    const char* const kHostRequests[] = {
        "SetRealtimeRequest", "ShutdownRequest", "PingRequest", "CheckIsRespondingRequest",
        "ActivateAppGUIRequest", "DeactivateAppGUIRequest",
        "SetIsComputerKeyboardNoteInputEnabledRequest"};
    // The host-level requests listed above must refuse every instance id. No fresh request claims
    // instance 3.
    for (const auto& entry : PluginHostRequest::getRegistry()) {
        SCOPED_TRACE(entry.name);
        SmartPtr<PluginHostRequest> request(entry.factory(nullptr));
        bool hostRequest = false;
        for (const char* name : kHostRequests)
            hostRequest = hostRequest || std::string(name) == entry.name;
        // A fresh request holds -7 until its fields are read.
        EXPECT_EQ(!hostRequest, request->isForPluginInstance(-7));
        EXPECT_FALSE(request->isForPluginInstance(3));
    }
}

TEST_F(RequestRegistryTest, FailedFieldReadReleasesTheRequestAndPassesTheFailureOn)
{
    // A CreatePluginInstanceRequest cut inside its fields: the partly read request must not
    // leak (the sanitizer build checks) and the stream's exception reaches the caller.
    Bytes bytes = requestBytes(CreatePluginInstanceRequest());
    // Dropping the last byte makes the read fail inside the request's fields rather than in its
    // header.
    bytes.pop_back();
    EXPECT_THROW(readRequest(bytes), base::core::EOSException);
}

// A batch as the client writes it: int32 count, then the requests back to back. Each reader
// takes exactly its own bytes, and a batch cut inside its last request fails only there.
TEST_F(RequestRegistryTest, BatchReadsBackToBackAndFailsWhereItIsCut)
{
    ShowGUIRequest show;
    show._pluginInstanceId = 3;
    SetChannelNameRequest name;
    name._pluginInstanceId = 3;
    name._value = "Keys";
    PingRequest ping;
    ping._asyncRequestId = 9;
    Bytes batch = concat({int32LE(3), requestBytes(show), requestBytes(name), requestBytes(ping)});

    // Reads the count, then exactly that many requests from one stream, keeping each one's text.
    // It returns whether the stream ended exactly after the last request.
    auto readBatch = [](const Bytes& bytes, std::vector<std::string>& texts) {
        LittleEndianInput in(bytes);
        int32_t count = in.readInt32();
        for (int32_t i = 0; i < count; ++i)
            texts.push_back(PluginHostRequest::read(nullptr, in)->toString().toUtf8());
        return in.atEnd();
    };
    std::vector<std::string> texts;
    EXPECT_TRUE(readBatch(batch, texts));
    EXPECT_EQ((std::vector<std::string>{"ShowGUIRequest(pluginInstanceId: 3 0x00000003)",
                                        "SetChannelNameRequest(pluginInstanceId: 3 0x00000003, "
                                        "value: \"Keys\")",
                                        "PingRequest()"}),
              texts);

    // With the last byte gone, the first two requests still read in full. Only the third, the
    // ping, throws, and that leaves two texts collected.
    batch.pop_back();
    texts.clear();
    EXPECT_THROW(readBatch(batch, texts), base::core::EOSException);
    EXPECT_EQ(2u, texts.size());
}
