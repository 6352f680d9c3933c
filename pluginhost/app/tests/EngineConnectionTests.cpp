// The host program's engine connection, run as a real process: this test plays the engine. It
// creates the server end of the main pipe and the shared audio memory with the base library,
// starts ZelvorPluginHost-X64-AVX2 with the engine's command line, talks the request and
// response framing to it and checks how the process ends.

#include <gtest/gtest.h>

#include <string>

#include "TestEngine.h"

using base::core::String;

namespace {

using zelvor_test::TestEngine;
using zelvor_test::kSlots;

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

}  // namespace

TEST(EngineConnection, PingIsAnsweredAndShutdownEndsTheProcessWithZero)
{
    TestEngine engine;
    engine.start();
    ASSERT_TRUE(engine.connect()) << engine.log();
    engine.sendPing(1);
    engine.expectVoidReply(1);
    // A batch of two requests: both are answered, in order, in one batch.
    PingRequest first;
    CheckIsRespondingRequest second;
    engine.out().writeInt32(2);
    engine.writeRequest(first, 2);
    engine.writeRequest(second, 3);
    engine.out().flush();
    EXPECT_EQ(2, engine.in().readInt32());
    EXPECT_EQ(2, engine.in().readInt32());
    EXPECT_TRUE(engine.in().readBool());
    EXPECT_EQ(3, engine.in().readInt32());
    EXPECT_TRUE(engine.in().readBool());
    // An empty batch is legal and answered by nothing; the next ping still is.
    engine.out().writeInt32(0);
    engine.sendPing(4);
    engine.expectVoidReply(4);

    ShutdownRequest shutdown;
    engine.out().writeInt32(1);
    engine.writeRequest(shutdown, 5);
    engine.out().flush();
    EXPECT_EQ(0, engine.waitForExit()) << engine.log();
    const std::string log = engine.log();
    EXPECT_TRUE(contains(log, "PluginHost: Shutting down request reader thread")) << log;
    EXPECT_TRUE(contains(log, "PluginHost: Exiting due to shutdown")) << log;
    EXPECT_TRUE(contains(log, "PluginHost: exiting with code 0")) << log;
}

TEST(EngineConnection, RequestsBehindTheShutdownInItsBatchAreDroppedAndTheExitIsStillZero)
{
    TestEngine engine;
    engine.start();
    ASSERT_TRUE(engine.connect()) << engine.log();
    ShutdownRequest shutdown;
    PingRequest ping;
    engine.out().writeInt32(3);
    engine.writeRequest(shutdown, 1);
    engine.writeRequest(ping, 2);
    engine.out().writeInt32(77);  // a garbage tail the reader must not go on to read
    engine.out().flush();
    EXPECT_EQ(0, engine.waitForExit()) << engine.log();
    EXPECT_FALSE(contains(engine.log(), "Client died")) << engine.log();
}

TEST(EngineConnection, CreationRequestsThatCannotSucceedAreAnsweredWithErrorRepliesAndTheHostGoesOn)
{
    TestEngine engine;
    engine.start();
    ASSERT_TRUE(engine.connect()) << engine.log();
    // A negative id from the wire, and a real CLAP module whose format this program has not
    // registered: each ends in the creation's error reply, never in a crash.
    CreatePluginInstanceRequest negative;
    CreatePluginInstanceRequest unknownFormat;
    for (CreatePluginInstanceRequest* request : {&negative, &unknownFormat}) {
        request->_pluginLocation = "/usr/lib/clap/ZamComp.clap";
        request->_pluginId = "com.zamaudio.ZamComp";
        request->_sampleRate = 48000;
        request->_blockSize = 256;
    }
    negative._pluginInstanceId = -1;
    negative._pluginApi = 2;
    unknownFormat._pluginInstanceId = 4;
    unknownFormat._pluginApi = 7;
    engine.out().writeInt32(2);
    engine.writeRequest(negative, 1);
    engine.writeRequest(unknownFormat, 2);
    engine.out().flush();
    EXPECT_EQ(2, engine.in().readInt32());
    const char* expected[] = {"Could not create plugin instance: Invalid plugin instance id -1",
                              "Could not create plugin instance: Unknown plugin API type: 7"};
    for (int32_t asyncId = 1; asyncId <= 2; ++asyncId) {
        EXPECT_EQ(asyncId, engine.in().readInt32());
        EXPECT_FALSE(engine.in().readBool());
        EXPECT_EQ(std::string(expected[asyncId - 1]), engine.in().readString().toUtf8());
    }
    engine.sendPing(3);
    engine.expectVoidReply(3);

    ShutdownRequest shutdown;
    engine.out().writeInt32(1);
    engine.writeRequest(shutdown, 4);
    engine.out().flush();
    EXPECT_EQ(0, engine.waitForExit()) << engine.log();
}

TEST(EngineConnection, VanishedEngineEndsTheHostWithOne)
{
    TestEngine engine;
    engine.start();
    ASSERT_TRUE(engine.connect()) << engine.log();
    engine.sendPing(1);
    engine.expectVoidReply(1);
    engine.closeEngineEnd();
    EXPECT_EQ(1, engine.waitForExit());
    const std::string log = engine.log();
    EXPECT_TRUE(contains(log, "PluginHost: Client died: Error reading requests: End of stream"))
        << log;
    EXPECT_TRUE(contains(log, "PluginHost: exiting with code 1")) << log;
}

TEST(EngineConnection, HostileBatchesEndTheHostWithOneAndAnErrorLine)
{
    struct Case
    {
        const char* name;
        std::vector<int32_t> words;  // int32 words written after connecting; then the end closes
        const char* logPart;
    };
    const int32_t ping = [] {
        PluginHostRequest::registerAll();
        return PingRequest::sTypeId;
    }();
    const std::vector<Case> cases{
        {"unknown type id", {1, 9999}, "Error reading requests: Unknown request type 9999"},
        {"negative type id", {1, -5}, "Error reading requests: Unknown request type -5"},
        {"zero type id", {1, 0}, "Error reading requests: Unknown request type 0"},
        {"truncated batch", {3, ping, 1}, "Error reading requests: End of stream"},
        {"huge count", {0x7FFFFFFF, ping, 1}, "Error reading requests: End of stream"},
        {"count above int32", {-1, ping, 1}, "Error reading requests: End of stream"},
        {"truncated count", {}, "Error reading requests: End of stream"},
    };
    for (const Case& bad : cases) {
        TestEngine engine;
        engine.start();
        ASSERT_TRUE(engine.connect()) << bad.name << engine.log();
        for (int32_t word : bad.words)
            engine.out().writeInt32(word);
        if (bad.words.empty())
            engine.out().writeByte(1);
        engine.out().flush();
        engine.closeEngineEnd();
        EXPECT_EQ(1, engine.waitForExit()) << bad.name;
        EXPECT_TRUE(contains(engine.log(), bad.logPart)) << bad.name << "\n" << engine.log();
    }
}

TEST(EngineConnection, MissingSharedMemoryOrBadSlotCountEndsTheStartWithMinusOne)
{
    for (const char* slots : {"0", "-3", "100000"}) {
        TestEngine engine;
        engine.start(slots);
        engine.connect();
        EXPECT_EQ(255, engine.waitForExit()) << slots;
        EXPECT_TRUE(contains(engine.log(), "Error running plug-in host: ")) << engine.log();
    }
}

TEST(EngineConnection, BoolFieldOtherThanZeroOrOneEndsTheHostWithOne)
{
    TestEngine engine;
    engine.start();
    ASSERT_TRUE(engine.connect()) << engine.log();
    SetIsComputerKeyboardNoteInputEnabledRequest request;
    engine.out().writeInt32(1);
    engine.out().writeInt32(request.getTypeId());
    if (request.awaitsReply())
        engine.out().writeInt32(1);
    engine.out().writeByte(2);
    engine.out().flush();
    EXPECT_EQ(1, engine.waitForExit());
    EXPECT_TRUE(contains(engine.log(),
                         "PluginHost: Client died: Error reading requests: Unexpected value for bool"))
        << engine.log();
}
