// RemotePluginHostProxy against the real host program (ZelvorPluginHost-X64-AVX2 started as its
// own process, over its real pipes and shared memory) with the project's CLAP test plug-in, and
// against hostile stand-ins for the host (a program that never connects, one that ends at once,
// one that answers garbage). A host killed with SIGKILL in the middle of a batch or of an audio
// command must fail every waiting request once, tell the manager once, leave no thread blocked
// and leave this process healthy.

#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "base/core/Exception.h"
#include "base/core/NamedPipe.h"
#include "host/PluginAudioContext.h"
#include "host/PluginAudioThreadContextManager.h"
#include "host/PluginHost.h"
#include "host/RemotePluginAudioContextProxy.h"
#include "host/RemotePluginHostProxy.h"
#include "host/RemotePluginHostProxyManager.h"
#include "plugin/ContextMenuInfo.h"
#include "plugin/PluginIOState.h"
#include "protocol/AllRequests.h"
#include "protocol/PluginInstanceState.h"
#include "support/AllocationProbe.h"
#include "support/ChildMode.h"
#include "support/ProxyTestSupport.h"
#include "support/StdoutCapture.h"
#include "support/TemporaryFolder.h"

using base::core::SmartPtr;
using base::core::String;

namespace {

constexpr int32_t kClapApi = 2;
constexpr char kGainId[] = "com.zelvor.test.gain";

class RecordingManager : public RemotePluginHostProxyManager
{
public:
    void pluginHostDied(RemotePluginHostProxy&, const String& reason) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        reasons.push_back(reason.toUtf8());
    }
    std::vector<std::string> taken()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return reasons;
    }
    std::mutex mutex;
    std::vector<std::string> reasons;
};

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

class RemotePluginHostProxyTest : public ::testing::Test
{
protected:
    void SetUp() override { PluginAudioThreadContextManager::initServer(2); }

    void TearDown() override
    {
        if (proxy)
            proxy->shutdown();
        proxy = nullptr;
        executor->runAll();
        PluginAudioThreadContextManager::release();
    }

    void startHost(const std::string& program = ZELVOR_PLUGIN_HOST_PROGRAM)
    {
        proxy = new RemotePluginHostProxy(executor);
        proxy->start(manager.get(), String(program.c_str()), String("ProxyTest"), 44100, 256,
                     true);
    }

    // Creates the gain; answers its id and the creation reply.
    int32_t createGain(SmartPtr<CreatePluginInstanceReply>& reply)
    {
        SmartPtr<RecordingReplyHandler> handler = new RecordingReplyHandler();
        handler->keepReply = true;
        const int32_t id = proxy->createPluginInstance(
            kClapApi, String(ZELVOR_TEST_CLAP_PLUGIN_PATH), String(kGainId), String(), String(),
            0, false, 44100, 256, false, 0, String("Dummy"), String("Dummy"), handler,
            listener.get());
        EXPECT_TRUE(waitFor(*handler, 1));
        SmartPtr<PluginHostReply> last = handler->takeLastReply();
        reply = dynamic_cast<CreatePluginInstanceReply*>(last.get());
        EXPECT_NE(nullptr, reply.get()) << (handler->events().empty()
                                                ? std::string("no answer")
                                                : handler->events().front());
        return id;
    }

    // Runs the executor until the handler has n outcomes (bounded).
    bool waitFor(RecordingReplyHandler& handler, size_t n)
    {
        for (int i = 0; i < 400 && handler.events().size() < n; ++i)
            executor->runWhenPosted(50);
        return handler.events().size() >= n;
    }

    // Pings and waits for the answer: everything sent before has been run by the host.
    std::string pingRoundTrip()
    {
        SmartPtr<RecordingReplyHandler> handler = new RecordingReplyHandler();
        proxy->ping(handler);
        if (!waitFor(*handler, 1))
            return "no answer";
        return handler->events().front();
    }

    SmartPtr<ManualExecutor> executor = new ManualExecutor();
    SmartPtr<RecordingManager> manager = new RecordingManager();
    SmartPtr<RecordingListener> listener = new RecordingListener();
    SmartPtr<RemotePluginHostProxy> proxy;
};

}  // namespace

TEST_F(RemotePluginHostProxyTest, PipeIdsAreTheProcessIdAndACounter)
{
    const int32_t counter = RemotePluginHostProxy::peekHostProcessCounter();
    startHost();
    const std::string expected = std::to_string(getpid()) + "-" + std::to_string(counter);
    EXPECT_EQ(expected, proxy->getHostId().toUtf8());
    EXPECT_NE(0, proxy->getHostProcessId());
    EXPECT_FALSE(proxy->isInProcess());
    EXPECT_EQ(nullptr, proxy->getLocalPluginHost());
    EXPECT_EQ(2, proxy->getAudioSlotCount());
    EXPECT_EQ(counter + 1, RemotePluginHostProxy::peekHostProcessCounter());
    // The orderly end: the host leaves with 0.
    zelvor_test::StdoutCapture capture;
    proxy->shutdown();
    EXPECT_EQ(0, proxy->getHostExitCode());
    EXPECT_TRUE(manager->taken().empty());
    // A second shutdown, and the release (which shuts a started proxy down), only keep the code.
    proxy->shutdown();
    EXPECT_EQ(0, proxy->getHostExitCode());
    proxy = nullptr;
    // The host's end is logged once.
    const std::string log = capture.text();
    for (const char* line : {"Sending a shutdown request to the plugin host",
                             "Waiting for plugin host process to exit",
                             "Plugin host process exited with code: 0"}) {
        SCOPED_TRACE(line);
        const size_t first = log.find(line);
        ASSERT_NE(std::string::npos, first) << log;
        EXPECT_EQ(std::string::npos, log.find(line, first + 1)) << log;
    }
}

TEST_F(RemotePluginHostProxyTest, EveryRequestReachesTheHostAndIsAnswered)
{
    startHost();
    SmartPtr<CreatePluginInstanceReply> created;
    const int32_t id = createGain(created);
    ASSERT_NE(nullptr, created.get());
    EXPECT_EQ(id, created->_instanceId);
    ASSERT_NE(nullptr, created->_ioState.get());
    // The first instance named audio thread 0, whose pipe the host has connected.
    EXPECT_EQ(1, proxy->getAudioThreadProxyCount());

    zelvor_test::TemporaryFolder folder;
    const String presetPath((folder / "preset.clap-preset").c_str());
    struct Awaited {
        const char* name;
        std::function<void(const SmartPtr<PluginHostAsyncReplyHandler>&)> send;
        const char* expected;  // the outcome's start
        // Until the CLAP instance reports parameters the host answers these with an error.
        const char* alternative = "never";
    };
    const Awaited awaited[] = {
        {"ping", [&](auto& h) { proxy->ping(h); }, "reply PluginHostVoidReply"},
        {"setRealtime", [&](auto& h) { proxy->setRealtime(false, h); }, "reply SetRealtimeReply"},
        {"savePreset", [&](auto& h) { proxy->savePreset(id, presetPath, h); },
         "reply SavePresetReply"},
        {"loadPreset", [&](auto& h) { proxy->loadPreset(id, presetPath, h); },
         "reply LoadPresetReply"},
        {"text", [&](auto& h) { proxy->computeParameterTextFromNormalizedValue(id, 1, 0.5, h); },
         "reply ComputeParameterTextFromNormalizedValueReply", "error Invalid parameter id 1"},
        {"value",
         [&](auto& h) { proxy->computeParameterNormalizedValueFromText(id, 1, String("0"), h); },
         "reply ComputeParameterNormalizedValueFromTextReply", "error Invalid parameter id 1"},
        {"restart", [&](auto& h) { proxy->readyToRestartProcessing(id, h); },
         "reply ReadyToRestartProcessingReply"},
        {"undo", [&](auto& h) { proxy->restorePluginUndoState(id, 0, h); }, ""},
        {"check", [&](auto& h) { proxy->checkIsResponding(h); }, "null reply"},
        {"unknown instance", [&](auto& h) { proxy->loadPreset(999, presetPath, h); },
         "error No plugin instance found with id 999"},
    };
    for (const Awaited& a : awaited) {
        SCOPED_TRACE(a.name);
        SmartPtr<RecordingReplyHandler> handler = new RecordingReplyHandler();
        a.send(handler);
        proxy->ping(nullptr);  // flushes what waits in the queue
        ASSERT_TRUE(waitFor(*handler, 1));
        EXPECT_TRUE(contains(handler->events().front(), a.expected) ||
                    handler->events().front() == a.alternative)
            << handler->events().front();
    }

    // The requests without replies: the host runs them all and still answers.
    std::vector<ProjectLocationElement> entries(1);
    proxy->setPluginRealtime(id, false);
    proxy->openGUI(id, 0, String("Test"), false, 0, 0, false, 0, 0, 1.0, 0, 0, 1024, 1024);
    proxy->showGUI(id);
    proxy->hideGUI(id);
    proxy->setWindowTitle(id, String("Title"));
    proxy->closeGUI(id);
    proxy->setParameterMappingIndication(id, 1, true, 1, 2, 3, String("l"), String("d"));
    proxy->setParameterAutomationIndication(id, 1, 1, 1, 2, 3);
    proxy->parameterIsModulated(id, 1, 0.5);
    proxy->parameterIsNoLongerModulated(id, 1);
    proxy->setAudioInputBusActiveState(id, 0, true);
    proxy->activateAppGUI();
    proxy->deactivateAppGUI();
    proxy->setCurrentProgram(id, 0);
    proxy->setChannelName(id, String("Bass"));
    proxy->setChannelId(id, String("ch-1"));
    proxy->setIsChannelSelected(id, true);
    proxy->setIsChannelVisible(id, true);
    proxy->setIsCursorChannel(id, true);
    proxy->setChannelIndex(id, 3);
    proxy->setChannelColor(id, 0x112233);
    proxy->setChannelPurpose(id, 1);
    proxy->updateHardwareChannelMapping(id, 0, 1);
    proxy->createdContextMenu(id, SmartPtr<ContextMenuInfo>(new ContextMenuInfo()));
    proxy->setIsComputerKeyboardNoteInputEnabled(false);
    proxy->setUndoName(id, String("u"));
    proxy->setCanUndo(id, false);
    proxy->setRedoName(id, String("r"));
    proxy->setCanRedo(id, false);
    proxy->beginTouchParameterFromApplication(id, 1);
    proxy->parameterAdjustedFromApplication(id, 1, 0.6, 0.5);
    proxy->endTouchParameterFromApplication(id, 1);
    proxy->setPluginProjectLocation(id, entries);
    proxy->miniCurveDisplayFetchData(id);
    proxy->miniCurveDisplayIsObserved(id, false);
    proxy->invokeDebugActionPlugin(id, String("nothing"));
    EXPECT_EQ("reply PluginHostVoidReply", pingRoundTrip());

    SmartPtr<RecordingReplyHandler> unloaded = new RecordingReplyHandler();
    proxy->unloadPlugin(id, unloaded);
    ASSERT_TRUE(waitFor(*unloaded, 1));
    EXPECT_EQ("reply PluginUnloadedReply", unloaded->events().front());
    proxy->shutdown();
    EXPECT_EQ(0, proxy->getHostExitCode());
    EXPECT_TRUE(manager->taken().empty());
}

TEST_F(RemotePluginHostProxyTest, AudioPipesFollowTheLargestNumberOfLiveInstances)
{
    startHost();
    SmartPtr<CreatePluginInstanceReply> reply;
    const int32_t first = createGain(reply);
    EXPECT_EQ(1, proxy->getAudioThreadProxyCount());
    const int32_t second = createGain(reply);
    EXPECT_EQ(2, proxy->getAudioThreadProxyCount());
    const int32_t third = createGain(reply);  // both pipes may be held: no third (2 slots)
    EXPECT_EQ(2, proxy->getAudioThreadProxyCount());
    proxy->destroyPluginInstance(first);
    proxy->destroyPluginInstance(second);
    proxy->destroyPluginInstance(third);
    createGain(reply);
    EXPECT_EQ(2, proxy->getAudioThreadProxyCount());
    EXPECT_EQ("reply PluginHostVoidReply", pingRoundTrip());
}

TEST_F(RemotePluginHostProxyTest, OneBlockTravelsThroughTheHostAndTheAudioThreadIsShared)
{
    startHost();
    SmartPtr<CreatePluginInstanceReply> reply;
    const int32_t id = createGain(reply);
    ASSERT_NE(nullptr, reply.get());
    SmartPtr<PluginAudioContext> context = proxy->createAudioContext(id, *reply->_ioState, 256);
    ASSERT_TRUE(context->attachToThread(0));
    auto& remote = static_cast<RemotePluginAudioContextProxy&>(*context);
    EXPECT_EQ(0, remote.getClaimedAudioThreadIndex());
    // The only host audio thread is held: nobody else can claim it until the detach.
    EXPECT_EQ(-1, proxy->tryClaimAudioThread());
    context->startProcessing();
    // The client's audio thread allocates nothing per block (only the pipe's system calls).
    size_t allocations = 1;
    std::thread audio([&] {
        wire_test::AllocationProbe::countAllocationsOnThisThread();
        const size_t before = wire_test::AllocationProbe::countedAllocations();
        for (int32_t i = 0; i < 50; ++i)
            context->process(256, true, false);
        allocations = wire_test::AllocationProbe::countedAllocations() - before;
    });
    audio.join();
    EXPECT_EQ(0u, allocations);
    context->stopProcessing();
    context->clearBuffers();
    context->detachFromThread();
    EXPECT_EQ(-1, remote.getClaimedAudioThreadIndex());
    EXPECT_EQ(0, proxy->tryClaimAudioThread());
    proxy->releaseAudioThread(0);
    EXPECT_TRUE(manager->taken().empty());
}

TEST_F(RemotePluginHostProxyTest, HostKilledInTheMiddleOfABatchFailsEveryWaitingRequestOnce)
{
    startHost();
    SmartPtr<CreatePluginInstanceReply> reply;
    const int32_t id = createGain(reply);
    // The host stops reading, gets a batch and dies before answering it.
    ASSERT_EQ(0, kill(proxy->getHostProcessId(), SIGSTOP));
    SmartPtr<RecordingReplyHandler> handler = new RecordingReplyHandler();
    proxy->savePreset(id, String("/nonexistent/x"), handler);
    proxy->loadPreset(id, String("/nonexistent/x"), handler);
    proxy->setChannelName(id, String("c"));
    proxy->ping(handler);
    ASSERT_EQ(0, kill(proxy->getHostProcessId(), SIGKILL));
    ASSERT_TRUE(waitFor(*handler, 3));
    executor->runAll();
    const auto events = handler->events();
    ASSERT_EQ(3u, events.size());
    for (const std::string& event : events)
        EXPECT_TRUE(contains(event, "error Plugin host died: Could not read repsonses: "))
            << event;
    EXPECT_TRUE(proxy->isClosed());
    EXPECT_EQ(1u, manager->taken().size());
    // A request made after the death fails at once instead of waiting for ever; the manager
    // is not told again. Shutdown reaps the process without blocking.
    SmartPtr<RecordingReplyHandler> late = new RecordingReplyHandler();
    proxy->ping(late);
    ASSERT_TRUE(waitFor(*late, 1));
    EXPECT_EQ("error Plugin host died: Error sending request to plug-in host: Communication "
              "lost with plugin host process",
              late->events().front());
    proxy->shutdown();
    EXPECT_EQ(1u, manager->taken().size());
    EXPECT_EQ(0u, proxy->getAwaitingRequestCount());
}

TEST_F(RemotePluginHostProxyTest, HostKilledDuringAProcessCommandEndsTheCommandAndTheConnection)
{
    startHost();
    SmartPtr<CreatePluginInstanceReply> reply;
    const int32_t id = createGain(reply);
    ASSERT_NE(nullptr, reply.get());
    SmartPtr<PluginAudioContext> context = proxy->createAudioContext(id, *reply->_ioState, 256);
    ASSERT_TRUE(context->attachToThread(0));
    context->startProcessing();
    SmartPtr<RecordingReplyHandler> waiting = new RecordingReplyHandler();
    proxy->savePreset(id, String("/nonexistent/x"), waiting);
    ASSERT_EQ(0, kill(proxy->getHostProcessId(), SIGSTOP));
    proxy->ping(nullptr);  // sends the preset request the stopped host will never answer
    std::promise<std::string> failure;
    std::thread audio([&] {
        try {
            context->process(256, true, false);
            failure.set_value("no failure");
        } catch (const base::core::IOException& e) {
            failure.set_value(e.getMessage().toUtf8());
        }
    });
    ASSERT_EQ(0, kill(proxy->getHostProcessId(), SIGKILL));
    audio.join();
    EXPECT_NE("no failure", failure.get_future().get());
    ASSERT_TRUE(waitFor(*waiting, 1));
    EXPECT_TRUE(contains(waiting->events().front(), "error Plugin host died: "));
    executor->runAll();
    const auto reasons = manager->taken();
    ASSERT_EQ(1u, reasons.size());
    // Whichever thread noticed first gave the reason; the audio thread's names its command.
    EXPECT_TRUE(contains(reasons[0], "Could not process audio on client audio thread 0 using "
                                     "remote audio thread 0: ") ||
                contains(reasons[0], "Could not read repsonses: "))
        << reasons[0];
    context->detachFromThread();
    // A dead host's audio threads are never free again: attaching gives up instead of spinning.
    EXPECT_FALSE(context->attachToThread(0));
}

// ---- hostile stand-ins for the host program ----

namespace {

// Connects to the main pipe as the host does, then answers a reply nobody asked for and waits
// for the end of the connection.
int garbageHost(int argc, char** argv)
{
    if (argc < 4)
        return 2;
    PluginHostRequest::registerAll();
    SmartPtr<base::core::NamedPipe> pipe = base::core::NamedPipe::open(
        PluginHost::getMainPipeName(String(argv[3])), nullptr, true, true);
    pipe->getOutputStream()->writeInt32(1);
    pipe->getOutputStream()->writeInt32(999);
    pipe->getOutputStream()->flush();
    try {
        for (;;)
            pipe->getInputStream()->readByte();
    } catch (const base::core::IOException&) {
    }
    return 0;
}

}  // namespace

ZELVOR_CHILD_MODE(garbageHost)
{
    return garbageHost(argc, argv);
}

TEST_F(RemotePluginHostProxyTest, GarbageFromTheHostDeclaresItDead)
{
    zelvor_test::TemporaryFolder folder;
    const std::string script = folder / "garbage-host";
    {
        std::ofstream out(script);
        out << "#!/bin/sh\nexec '" << zelvor_test::ChildMode::selfPath()
            << "' --child-mode=garbageHost \"$0\" \"$@\"\n";
    }
    chmod(script.c_str(), 0700);
    startHost(script);
    SmartPtr<RecordingReplyHandler> handler = new RecordingReplyHandler();
    proxy->ping(handler);
    ASSERT_TRUE(waitFor(*handler, 1));
    executor->runAll();
    // The garbage may be read before the ping is written or after: the host is declared dead
    // by whichever side meets the broken connection first, and only once.
    const std::string readReason = "Could not read repsonses: Invalid async request id 999";
    const std::string sendReason = "Error sending request to plug-in host: Communication lost with plugin host process";
    const std::vector<std::string> taken = manager->taken();
    ASSERT_EQ(1u, taken.size());
    EXPECT_TRUE(taken.front() == readReason || taken.front() == sendReason) << taken.front();
    EXPECT_EQ("error Plugin host died: " + taken.front(), handler->events().front());
}

TEST_F(RemotePluginHostProxyTest, AHostThatNeverConnectsFailsTheStartInsteadOfBlocking)
{
    zelvor_test::TemporaryFolder folder;
    struct Case {
        const char* name;
        const char* body;
        const char* expected;
    };
    const Case cases[] = {
        {"ends at once", "exit 3", "Plug-in host process ended before connecting"},
        {"never connects", "exec sleep 30",
         "Timed out waiting for the plug-in host process to connect"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string script = folder / c.name;
        {
            std::ofstream out(script);
            out << "#!/bin/sh\n" << c.body << "\n";
        }
        chmod(script.c_str(), 0700);
        SmartPtr<RemotePluginHostProxy> failing = new RemotePluginHostProxy(executor);
        failing->setConnectionTimeoutMillis(300);
        try {
            failing->start(manager.get(), String(script.c_str()), String("ProxyTest"), 44100,
                           256, true);
            ADD_FAILURE() << "start succeeded";
        } catch (const base::core::IOException& e) {
            EXPECT_EQ(std::string("Error initializing plug-in host process: ") + c.expected,
                      e.getMessage().toUtf8());
        }
        // Releasing the half-started proxy ends and reaps the process.
    }
    EXPECT_TRUE(manager->taken().empty());
}
