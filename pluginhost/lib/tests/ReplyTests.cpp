// Replies as the host writes them behind the framing and as the client builds them through the
// request they answer (PluginHostRequest::createReply).

#include <gtest/gtest.h>

#include <string>

#include "base/core/Exception.h"
#include "protocol/AllRequests.h"
#include "support/MessageSamples.h"
#include "support/MessageWire.h"

using base::core::SmartPtr;
using namespace wire_test;

namespace {

// Builds the reply the way the client does, by handing the body to the request's createReply. With
// expectAllRead it also checks that the reply took every byte, and reports how many it read out of
// how many. Callers pass false for cut or corrupted bodies: there createReply is expected to
// throw, so the check would never be reached.
SmartPtr<PluginHostReply> replyFor(const PluginHostRequest& request, const Bytes& body,
                                   bool expectAllRead = true)
{
    LittleEndianInput in(body);
    SmartPtr<PluginHostReply> reply = request.createReply(in);
    if (expectAllRead) {
        EXPECT_TRUE(in.atEnd()) << "read " << in.consumed() << " of " << body.size();
    }
    return reply;
}

// A layout with one input and one output bus and latency 128. CreateReplyRoundTrip reads that
// latency back to prove the layout survived the trip.
SmartPtr<PluginIOState> sampleLayout()
{
    SmartPtr<PluginIOState> layout(new PluginIOState());
    layout->inputBuses.push_back(new PluginAudioBus("In", 0, 2, true));
    layout->outputBuses.push_back(new PluginAudioBus("Out", 0, 2, true));
    layout->realtime = true;
    layout->latency = 128;
    return layout;
}

}  // namespace

// Each of these serializes to zero bytes. That includes the replies built with an instance id and
// a path, because the client takes those values from the request (see
// IdsAndPathsComeFromTheRequestNotTheWire), not from the wire.
TEST(Replies, RepliesWithoutWireFieldsWriteNothing)
{
    EXPECT_TRUE(responseBytes(PluginHostVoidReply()).empty());
    EXPECT_TRUE(responseBytes(SetRealtimeReply()).empty());
    EXPECT_TRUE(responseBytes(PluginUnloadedReply(4)).empty());
    EXPECT_TRUE(responseBytes(LoadPresetReply(4, "a")).empty());
    EXPECT_TRUE(responseBytes(SavePresetReply(4, "a")).empty());
}

// An error reply is a single string and nothing after it. It is the one reply here that answers
// isError true; a void reply answers false.
TEST(Replies, ErrorReplyIsOneStringAndTheOnlyError)
{
    PluginHostErrorReply error("Could not load preset: x");
    EXPECT_TRUE(error.isError());
    EXPECT_FALSE(error.isNotification());
    Bytes bytes = responseBytes(error);
    LittleEndianInput in(bytes);
    EXPECT_EQ("Could not load preset: x", utf8(in.readString()));
    EXPECT_TRUE(in.atEnd());
    EXPECT_FALSE(PluginHostVoidReply().isError());
}

// Requests without a reply class of their own read an empty body into a PluginHostVoidReply that
// holds no request. SetRealtimeRequest reads the same empty body into its own reply type.
TEST(Replies, DefaultReplyIsVoidAndReadsNothing)
{
    // The casts give the braced list one element type. Each request is then owned by the SmartPtr
    // made on the next line for the rest of its iteration.
    for (auto* request : {static_cast<PluginHostRequest*>(new PingRequest()),
                          static_cast<PluginHostRequest*>(new CheckIsRespondingRequest()),
                          static_cast<PluginHostRequest*>(new RestorePluginUndoStateRequest())}) {
        SmartPtr<PluginHostRequest> owner(request);
        SmartPtr<PluginHostReply> reply = replyFor(*request, {});
        EXPECT_STREQ("PluginHostVoidReply", reply->getTypeName());
        EXPECT_TRUE(reply->_request.isNull());
    }
    SetRealtimeRequest setRealtime;
    EXPECT_STREQ("SetRealtimeReply", replyFor(setRealtime, {})->getTypeName());
}

// All three bodies are empty, so every id and path seen in the replies must have been copied from
// the request fields set just above.
TEST(Replies, IdsAndPathsComeFromTheRequestNotTheWire)
{
    UnloadPluginRequest unload;
    unload._pluginInstanceId = 12;
    auto unloaded = replyFor(unload, {});
    EXPECT_EQ(12, dynamic_cast<PluginUnloadedReply&>(*unloaded)._instanceId);

    LoadPresetRequest load;
    load._pluginInstanceId = 3;
    load._presetPath = "/p/a.clap-preset";
    auto loaded = replyFor(load, {});
    EXPECT_EQ(3, dynamic_cast<LoadPresetReply&>(*loaded)._instanceId);
    EXPECT_EQ("/p/a.clap-preset", utf8(dynamic_cast<LoadPresetReply&>(*loaded)._presetPath));

    SavePresetRequest save;
    save._pluginInstanceId = 4;
    save._presetPath = "b";
    auto saved = replyFor(save, {});
    // The text shows only the preset path and not the instance id.
    EXPECT_EQ("SavePresetReply(presetPath: \"b\")", utf8(saved->toString()));
}

// The bytes written by the host's reply are read back through the request and written again, and
// must come out identical.
TEST(Replies, CreateReplyRoundTrip)
{
    CreatePluginInstanceReply written;
    written._instanceId = 41;
    written._pluginLatency = 256;
    written._hasGUI = true;
    written._instanceState = sampleState();
    written._ioState = sampleLayout();
    Bytes bytes = responseBytes(written);
    // The first nine bytes, worked through: 41 as an int32 is 29 00 00 00, 256 is 00 01 00 00, and
    // the GUI flag true is the single byte 01.
    EXPECT_EQ("29 00 00 00 00 01 00 00 01", hex(Bytes(bytes.begin(), bytes.begin() + 9)));

    CreatePluginInstanceRequest request;
    auto reply = replyFor(request, bytes);
    auto& read = dynamic_cast<CreatePluginInstanceReply&>(*reply);
    EXPECT_EQ(41, read._instanceId);
    EXPECT_EQ(256, read._pluginLatency);
    EXPECT_TRUE(read._hasGUI);
    ASSERT_TRUE(read._instanceState);
    EXPECT_TRUE(read._instanceState->isFromUndoHistory);
    EXPECT_EQ(128, read._ioState->latency);
    // Writing the read reply again reproduces every byte, so reading lost no field, including
    // those in the state and layout records.
    EXPECT_EQ(hex(bytes), hex(responseBytes(read)));
}

// Unfilled fields start at -1, -1 and false. A reply with no records still writes a body that
// reads back, and the read reply then holds a non-null instance state.
TEST(Replies, FreshCreateReplyHoldsNoInstanceYet)
{
    CreatePluginInstanceReply fresh;
    EXPECT_EQ(-1, fresh._instanceId);
    EXPECT_EQ(-1, fresh._pluginLatency);
    EXPECT_FALSE(fresh._hasGUI);
    // Without records it still writes a readable form: empty snapshot and empty layout.
    CreatePluginInstanceRequest request;
    auto reply = replyFor(request, responseBytes(fresh));
    EXPECT_TRUE(dynamic_cast<CreatePluginInstanceReply&>(*reply)._instanceState);
}

// The restart reply starts with a presence byte for the snapshot. The instance id is never on the
// wire and comes from the request, here 6.
TEST(Replies, RestartReplyWithAndWithoutSnapshot)
{
    ReadyToRestartProcessingReply withoutState;
    withoutState._realtimeChanged = true;
    withoutState._ioState = sampleLayout();
    Bytes bytes = responseBytes(withoutState);
    // one false byte, the realtime flag, then the layout.
    EXPECT_EQ("00 01", hex(Bytes(bytes.begin(), bytes.begin() + 2)));

    ReadyToRestartProcessingRequest request;
    request._pluginInstanceId = 6;
    auto reply = replyFor(request, bytes);
    auto& read = dynamic_cast<ReadyToRestartProcessingReply&>(*reply);
    EXPECT_EQ(6, read._instanceId);
    EXPECT_TRUE(read._instanceState.isNull());
    EXPECT_TRUE(read._realtimeChanged);
    // Without a snapshot, writing again still reproduces the bytes, so the absent state writes no
    // more than its one false byte.
    EXPECT_EQ(hex(bytes), hex(responseBytes(read)));

    ReadyToRestartProcessingReply withState;
    withState._instanceState = sampleState();
    withState._ioState = sampleLayout();
    Bytes full = responseBytes(withState);
    auto fullReply = replyFor(request, full);
    EXPECT_TRUE(dynamic_cast<ReadyToRestartProcessingReply&>(*fullReply)._instanceState);
    EXPECT_EQ(hex(full), hex(responseBytes(*fullReply)));
}

TEST(Replies, ComputeRepliesCarryThreeIndexesAndTheirResult)
{
    ComputeParameterTextFromNormalizedValueRequest toText;
    toText._pluginInstanceId = 2;
    // The body holds pluginParamIndex 7, paramIndex 1 and paramId -1. The int32 3 is followed by
    // the three bytes of "12%". The expected text prints paramId -1 as 4294967295 0xFFFFFFFF.
    Bytes textBody = concat({int32LE(7), int32LE(1), int32LE(-1), int32LE(3), {'1', '2', '%'}});
    auto textReply = replyFor(toText, textBody);
    EXPECT_EQ("ComputeParameterTextFromNormalizedValueReply(instanceId: 2 0x00000002, "
              "pluginParamIndex: 7 0x00000007, paramIndex: 1 0x00000001, "
              "paramId: 4294967295 0xFFFFFFFF, text: \"12%\")",
              utf8(textReply->toString()));
    EXPECT_EQ(hex(textBody), hex(responseBytes(*textReply)));

    // Only the normalized value and the instance id are checked after the read. The instance id,
    // 2, again comes from the request.
    ComputeParameterNormalizedValueFromTextRequest fromText;
    fromText._pluginInstanceId = 2;
    ComputeParameterNormalizedValueFromTextReply valueReply;
    valueReply._pluginParamIndex = 1;
    valueReply._paramIndex = 2;
    valueReply._paramId = 3;
    valueReply._normalizedValue = 0.75;
    auto read = replyFor(fromText, responseBytes(valueReply));
    EXPECT_EQ(0.75, dynamic_cast<ComputeParameterNormalizedValueFromTextReply&>(*read)._normalizedValue);
    EXPECT_EQ(2, dynamic_cast<ComputeParameterNormalizedValueFromTextReply&>(*read)._instanceId);
}

// Every prefix shorter than the full body, starting at zero bytes, must fail with EOSException. A
// shorter prefix must never produce a partly filled reply.
TEST(Replies, ReplyCutShortEndsInEndOfStream)
{
    CreatePluginInstanceReply written;
    written._instanceState = sampleState();
    written._ioState = sampleLayout();
    Bytes bytes = responseBytes(written);
    CreatePluginInstanceRequest request;
    for (size_t length = 0; length < bytes.size(); ++length) {
        Bytes cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
        EXPECT_THROW(replyFor(request, cut, false), base::core::EOSException) << length;
    }
}

// The request's own SmartPtr is gone by the time the count is checked. A count of 1 therefore
// means the reply's _request is the only holder, and toString names that request.
TEST(Replies, ReplyKeepsItsRequestAlive)
{
    PluginHostVoidReply reply;
    {
        SmartPtr<PluginHostRequest> request(new PingRequest());
        reply._request = request;
    }
    EXPECT_EQ(1, reply._request->getRefCount());
    EXPECT_EQ("PluginHostVoidReply() to request PingRequest()", utf8(reply.toString()));
}

// RecordingOutputStream notes the offset of every bool byte the reply writes. Each of those bytes
// is set to 2 in turn, and reading must then fail with an IOException whose message is "Unexpected
// value for bool".
TEST(Replies, BoolByteOfTwoIsRejectedInEveryReplyBool)
{
    CreatePluginInstanceReply created;
    created._hasGUI = true;
    created._instanceState = sampleState();
    created._ioState = sampleLayout();
    ReadyToRestartProcessingReply restarted;
    restarted._instanceState = sampleState();
    restarted._ioState = sampleLayout();
    CreatePluginInstanceRequest createRequest;
    ReadyToRestartProcessingRequest restartRequest;
    // Each reply is paired with the request whose createReply reads it back.
    const std::pair<const PluginHostReply*, const PluginHostRequest*> kCases[] = {
        {&created, &createRequest}, {&restarted, &restartRequest}};

    for (const auto& [reply, request] : kCases) {
        Bytes bytes;
        RecordingOutputStream out(bytes);
        reply->write(out);
        // Requiring more than ten bool offsets per reply ensures the bools inside the sample state
        // and layout are recorded, not only the reply's own flags.
        ASSERT_GT(out.boolOffsets.size(), 10u) << reply->getTypeName();
        for (size_t offset : out.boolOffsets) {
            SCOPED_TRACE(std::string(reply->getTypeName()) + " bool at " + std::to_string(offset));
            Bytes corrupt = bytes;
            corrupt[offset] = 2;
            try {
                // If replyFor returns at all, the corrupt byte was accepted, and ADD_FAILURE
                // records that. Exceptions other than IOException are not caught here and leave
                // the test.
                replyFor(*request, corrupt, false);
                ADD_FAILURE() << "accepted a bool byte of 2";
            } catch (const base::core::IOException& e) {
                EXPECT_EQ("Unexpected value for bool", e.getMessage().toUtf8());
            }
        }
    }
}
