// The host program's engine connection, run as a real process: this test plays the engine. It
// creates the server end of the main pipe and the shared audio memory with the base library,
// starts ZelvorPluginHost-X64-AVX2 with the engine's command line, talks the request and
// response framing to it and checks how the process ends.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/core/Exception.h"
#include "base/core/InputStream.h"
#include "base/core/NamedPipe.h"
#include "base/core/OutputStream.h"
#include "base/core/SharedMemory.h"
#include "host/PluginAudioSlotLayout.h"
#include "host/PluginHost.h"
#include "protocol/HostControlRequests.h"
#include "protocol/InstanceLifecycleRequests.h"
#include "protocol/PluginHostRequest.h"
#include "support/TemporaryFolder.h"

extern char** environ;

using base::core::NamedPipe;
using base::core::NamedServerPipe;
using base::core::SharedMemory;
using base::core::SmartPtr;
using base::core::String;

namespace {

constexpr int32_t kSlots = 2;

// One run of the host program against this test as its engine.
class TestEngine
{
public:
    TestEngine()
    {
        PluginHostRequest::registerAll();
        static std::atomic<int> counter{0};
        mPipeId = "t" + std::to_string(getpid()) + "-" + std::to_string(++counter);
        mMainServer = new NamedServerPipe(PluginHost::getMainPipeName(String(mPipeId.c_str())),
                                          true, true);
        mMemory = SharedMemory::allocate(plugin_audio_slot::blockSize(kSlots));
        mLogPath = mFolder / "host.log";
    }

    ~TestEngine()
    {
        if (mPid > 0) {
            kill(mPid, SIGKILL);
            waitpid(mPid, nullptr, 0);
        }
    }

    // Starts the program; its standard output and error (the log) go to a file.
    void start(const std::string& slotArgument = std::to_string(kSlots))
    {
        std::vector<std::string> args{ZELVOR_PLUGIN_HOST_PROGRAM, "host", "Engine", mPipeId,
                                      slotArgument, "48000", "256", "not-dpi-aware",
                                      mMemory->getName().toUtf8()};
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, mLogPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        ASSERT_EQ(0, posix_spawn(&mPid, argv[0], &actions, nullptr, argv.data(), environ));
        posix_spawn_file_actions_destroy(&actions);
    }

    // Waits for the program to connect; false when it ended first.
    bool connect()
    {
        std::atomic<bool> done{false};
        std::thread watcher([&] {
            while (!done.load()) {
                int status = 0;
                if (waitpid(mPid, &status, WNOHANG) == mPid) {
                    mExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                    mPid = -1;
                    mMainServer->close();
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        try {
            mMain = mMainServer->waitForConnection(nullptr);
        } catch (const base::core::IOException&) {
        }
        done = true;
        watcher.join();
        return mMain != nullptr;
    }

    int waitForExit()
    {
        if (mPid > 0) {
            int status = 0;
            waitpid(mPid, &status, 0);
            mExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            mPid = -1;
        }
        return mExitCode;
    }

    std::string log() const
    {
        std::ifstream in(mLogPath);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    base::core::OutputStream& out() { return *mMain->getOutputStream(); }
    base::core::InputStream& in() { return *mMain->getInputStream(); }

    // Writes one request (type id, async id when it awaits a reply, fields).
    void writeRequest(PluginHostRequest& request, int32_t asyncId)
    {
        out().writeInt32(request.getTypeId());
        if (request.awaitsReply())
            out().writeInt32(asyncId);
        request.writeFields(out());
    }

    void sendPing(int32_t asyncId)
    {
        PingRequest ping;
        out().writeInt32(1);
        writeRequest(ping, asyncId);
        out().flush();
    }

    // Reads one response batch that must hold exactly one successful reply to asyncId.
    void expectVoidReply(int32_t asyncId)
    {
        EXPECT_EQ(1, in().readInt32());
        EXPECT_EQ(asyncId, in().readInt32());
        EXPECT_TRUE(in().readBool());
    }

    void closeEngineEnd() { mMain = nullptr; mMainServer->close(); }

private:
    zelvor_test::TemporaryFolder mFolder;
    std::string mPipeId;
    std::string mLogPath;
    SmartPtr<NamedServerPipe> mMainServer;
    SmartPtr<NamedPipe> mMain;
    SmartPtr<SharedMemory> mMemory;
    pid_t mPid = -1;
    int mExitCode = -1;
};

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
