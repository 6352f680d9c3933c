// LocalPluginHostProxy: a PluginHost in this process (its main thread is the test's thread)
// driven through the proxy with the project's CLAP test plug-in. Requests are posted to the
// host's loop, replies come back through the proxy's handler and are handled on the default
// executor, the host's main thread; audio runs straight through the instance.

#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "clap/ClapPluginApi.h"
#include "host/LocalPluginAudioContext.h"
#include "host/LocalPluginHostProxy.h"
#include "host/PluginAudioThreadContextManager.h"
#include "host/PluginHost.h"
#include "plugin/ContextMenuInfo.h"
#include "plugin/PluginIOState.h"
#include "protocol/AllRequests.h"
#include "support/ProxyTestSupport.h"

using base::core::SmartPtr;
using base::core::String;

namespace {

class LocalPluginHostProxyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        registerClapFormat();
        PluginAudioThreadContextManager::initServer(1);
        host = PluginHost::create(false);
        proxy = new LocalPluginHostProxy(*host, nullptr);
    }

    void TearDown() override
    {
        proxy->flushRequests();
        runLoopOnce();
        runLoopOnce();
        proxy = nullptr;
        host = nullptr;
        PluginAudioThreadContextManager::release();
    }

    // Runs what is posted to the main thread now (requests, then their response handling,
    // which is posted again: each call runs one round).
    void runLoopOnce()
    {
        host->asyncExecFunction([this] { host->stopPlatformLoop(); });
        host->runPlatformLoop();
    }

    bool runUntil(RecordingReplyHandler& handler, size_t n)
    {
        for (int i = 0; i < 50 && handler.events().size() < n; ++i)
            runLoopOnce();
        return handler.events().size() >= n;
    }

    SmartPtr<CreatePluginInstanceReply> createGain(int32_t& id)
    {
        SmartPtr<RecordingReplyHandler> handler = new RecordingReplyHandler();
        handler->keepReply = true;
        id = proxy->createPluginInstance(PLUGIN_API_CLAP, String(ZELVOR_TEST_CLAP_PLUGIN_PATH),
                                         String("com.zelvor.test.gain"), String(), String(), 0,
                                         false, 44100, 256, false, 0, String("Dummy"),
                                         String("Dummy"), handler, listener.get());
        EXPECT_TRUE(runUntil(*handler, 1));
        SmartPtr<PluginHostReply> reply = handler->takeLastReply();
        EXPECT_NE(nullptr, reply.get())
            << (handler->events().empty() ? std::string() : handler->events().front());
        return SmartPtr<CreatePluginInstanceReply>(
            dynamic_cast<CreatePluginInstanceReply*>(reply.get()));
    }

    SmartPtr<PluginHost> host;
    SmartPtr<RecordingListener> listener = new RecordingListener();
    SmartPtr<LocalPluginHostProxy> proxy;
};

}  // namespace

TEST_F(LocalPluginHostProxyTest, IsTheHostOfThisProcess)
{
    EXPECT_EQ(getpid(), proxy->getHostProcessId());
    EXPECT_TRUE(proxy->isInProcess());
    EXPECT_EQ(host.get(), proxy->getLocalPluginHost());
    EXPECT_NE(nullptr, host->getHandler());
}

TEST_F(LocalPluginHostProxyTest, AnInstanceIsCreatedAnsweredAndProcessedInProcess)
{
    int32_t id = 0;
    SmartPtr<CreatePluginInstanceReply> reply = createGain(id);
    ASSERT_NE(nullptr, reply.get());
    EXPECT_EQ(1, id);
    EXPECT_EQ(id, reply->_instanceId);
    ASSERT_NE(nullptr, reply->_ioState.get());
    EXPECT_TRUE(proxy->hasNotificationListener(id));

    // The context is the one the instance's IO state holds, whatever is asked.
    SmartPtr<PluginAudioContext> context = proxy->createAudioContext(id, *reply->_ioState, 256);
    EXPECT_EQ(context.get(), proxy->createAudioContext(7, *reply->_ioState, 1).get());
    ASSERT_NE(nullptr, dynamic_cast<LocalPluginAudioContext*>(context.get()));
    ASSERT_TRUE(context->attachToThread(0));
    context->startProcessing();
    context->process(256, true, false);
    context->stopProcessing();
    context->detachFromThread();

    // Replies to other requests come back the same way.
    SmartPtr<RecordingReplyHandler> ping = new RecordingReplyHandler();
    proxy->ping(ping);
    ASSERT_TRUE(runUntil(*ping, 1));
    EXPECT_EQ("reply PluginHostVoidReply", ping->events().front());

    proxy->destroyPluginInstance(id);
    EXPECT_FALSE(proxy->hasNotificationListener(id));
    SmartPtr<RecordingReplyHandler> after = new RecordingReplyHandler();
    proxy->loadPreset(id, String("/nonexistent"), after);
    proxy->ping(nullptr);
    ASSERT_TRUE(runUntil(*after, 1));
    EXPECT_EQ("error No plugin instance found with id 1", after->events().front());
}

TEST_F(LocalPluginHostProxyTest, ACreatedContextMenuWakesTheWaitingMainThreadWithoutAFlush)
{
    SmartPtr<ContextMenuInfo> menu = new ContextMenuInfo();
    const size_t queued = PluginHostProxy::getProxiesWithQueuedRequestsCount();
    std::thread client;
    EXPECT_EQ(menu.get(), host->requestContextMenu([&] {
        client = std::thread([&] { proxy->createdContextMenu(3, menu); });
    }).get());
    client.join();
    EXPECT_EQ(queued, PluginHostProxy::getProxiesWithQueuedRequestsCount());
}

TEST_F(LocalPluginHostProxyTest, AShutdownRequestEndsTheHostsLoop)
{
    proxy->setChannelName(1, String("queued first"));
    proxy->shutdown();
    // No stop of our own: the request's handler ends the loop.
    host->runPlatformLoop();
    SUCCEED();
}
