// The client proxy's own rules, without a host: the requests each operation builds, the flush
// rules, replies matched to the very request they answer, notifications to their instance's
// listener, the responsiveness checks, forgetting an instance and failing the waiting requests.
// A recording subclass stands in for the transport; the executor runs when the test says so.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "host/PluginHostProxy.h"
#include "plugin/ContextMenuInfo.h"
#include "protocol/AllNotifications.h"
#include "protocol/AllRequests.h"
#include "support/ProxyTestSupport.h"

using base::core::SmartPtr;
using base::core::String;

namespace {

// Records each batch; keeps the request objects only when asked, so that a test can show that
// the proxy itself keeps what it still waits for.
class RecordingProxy : public PluginHostProxy
{
public:
    // Passes the test's executor on to the base, so replies and notifications are handled only
    // when the test runs it.
    explicit RecordingProxy(const SmartPtr<PluginHostProxyExecutor>& executor)
        : PluginHostProxy(executor)
    {
    }
    // Transport stubs: no host process, no local host, and no audio context, so no shared memory
    // is involved.
    int32_t getHostProcessId() override { return 0; }
    bool isInProcess() override { return false; }
    SmartPtr<PluginAudioContext> createAudioContext(int32_t, const PluginIOState&,
                                                    int32_t) override
    {
        return nullptr;
    }
    // Collects the type names first and takes the lock only to append the batch, which makes one
    // entry per call. sent is pushed without the lock, so the threaded test turns keepRequests
    // off.
    void sendRequests(const RequestList& requests) override
    {
        std::vector<std::string> names;
        for (const auto& request : requests) {
            names.emplace_back(request->getTypeName());
            if (keepRequests)
                sent.push_back(request);
        }
        std::lock_guard<std::mutex> lock(mutex);
        batches.push_back(names);
    }
    PluginHost* getLocalPluginHost() override { return nullptr; }

    // Swaps the recorded batches for an empty list under the lock, so each call returns only what
    // was sent since the previous one.
    std::vector<std::vector<std::string>> takeBatches()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return std::exchange(batches, {});
    }

    bool keepRequests = true;
    RequestList sent;
    std::mutex mutex;
    std::vector<std::vector<std::string>> batches;
};

class PluginHostProxyTest : public ::testing::Test
{
protected:
    // executor is declared before proxy, so it is already built when it is handed to the proxy's
    // constructor.
    PluginHostProxyTest() : executor(new ManualExecutor()), proxy(new RecordingProxy(executor)) {}

    ~PluginHostProxyTest() override
    {
        // Nothing may stay in the process-wide list of proxies with queued requests.
        proxy->flushRequests();
    }

    // at() throws if fewer requests were kept. A wrong class records a test failure and yields a
    // null pointer.
    template <class R>
    SmartPtr<R> sentAs(size_t index)
    {
        auto* request = dynamic_cast<R*>(proxy->sent.at(index).get());
        EXPECT_NE(nullptr, request);
        return SmartPtr<R>(request);
    }

    // Delivers a reply bound to the request and runs the executor.
    void deliver(const SmartPtr<PluginHostReply>& reply, const SmartPtr<PluginHostRequest>& to)
    {
        // The reply is bound to its request through this field, and that binding is how the proxy
        // matches a reply to what it answers.
        reply->_request = to;
        proxy->processResponses({SmartPtr<PluginHostResponse>(reply.get())});
        // Running the executor here makes the handlers and listeners fire before deliver returns.
        executor->runAll();
    }

    void deliverNotification(int32_t instanceId)
    {
        // A PluginModifiedNotification for the given instance. Later tests also use it as a
        // response that answers no request.
        SmartPtr<PluginHostNotification> notification = new PluginModifiedNotification();
        notification->_pluginInstanceId = instanceId;
        proxy->processResponses({SmartPtr<PluginHostResponse>(notification.get())});
        executor->runAll();
    }

    // Creates an instance with fixed arguments: API 2, location "/p.clap", 44100 Hz, a block of
    // 256 and context "a"/"b". The listener may be null.
    int32_t create(RecordingListener* listener, const SmartPtr<RecordingReplyHandler>& handler)
    {
        return proxy->createPluginInstance(2, String("/p.clap"), String("id"), String(),
                                           String(), 0, false, 44100, 256, false, 0,
                                           String("a"), String("b"), handler, listener);
    }

    SmartPtr<ManualExecutor> executor;
    SmartPtr<RecordingProxy> proxy;
};

}  // namespace

TEST_F(PluginHostProxyTest, InstanceIdsCountFromOneAndTheCreationRequestCarriesTheArguments)
{
    SmartPtr<RecordingReplyHandler> handler = new RecordingReplyHandler();
    // Each creation returns the next id, 1 then 2.
    EXPECT_EQ(1, create(nullptr, handler));
    EXPECT_EQ(2, create(nullptr, handler));
    auto request = sentAs<CreatePluginInstanceRequest>(0);
    EXPECT_EQ(1, request->_pluginInstanceId);
    EXPECT_EQ(2, request->_pluginApi);
    EXPECT_EQ(String("/p.clap"), request->_pluginLocation);
    EXPECT_EQ(44100, request->_sampleRate);
    EXPECT_EQ(256, request->_blockSize);
    EXPECT_EQ(String("a"), request->_contextName);
    EXPECT_EQ(String("b"), request->_contextDetail);
    // No audio thread index comes from create, and the request carries -1.
    EXPECT_EQ(-1, request->_audioThreadIndex);
    EXPECT_EQ(handler.get(), request->_asyncReplyHandler.get());
    // A creation is flushed at once: two creations, two batches.
    EXPECT_EQ(2u, proxy->takeBatches().size());
}

TEST_F(PluginHostProxyTest, OpenGuiKeepsOnlyPlausibleSizes)
{
    struct Case {
        bool known;
        int32_t width;
        int32_t height;
        bool expectKnown;
        int32_t expectWidth;
        int32_t expectHeight;
    };
    // A size is kept only when it is known and both sides lie in 10..16000: 9 and 16001 are
    // dropped while 10 and 16000 pass. An unknown size is dropped whatever its values, and a
    // dropped size goes out as -1 by -1.
    const Case cases[] = {
        {true, 9, 100, false, -1, -1},     {true, 16001, 100, false, -1, -1},
        {true, 100, 9, false, -1, -1},     {true, 10, 16000, true, 10, 16000},
        {false, 500, 400, false, -1, -1},
    };
    for (const Case& c : cases) {
        proxy->openGUI(3, 77, String("T"), true, 5, 6, c.known, c.width, c.height, 2.0, 1, 2, 3,
                       4);
    }
    // Every openGUI request is sent by this flush at the latest before sent is inspected.
    proxy->flushRequests();
    ASSERT_EQ(std::size(cases), proxy->sent.size());
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        auto request = sentAs<OpenGUIRequest>(i);
        EXPECT_EQ(cases[i].expectKnown, request->_isWindowSizeKnown);
        EXPECT_EQ(cases[i].expectWidth, request->_width);
        EXPECT_EQ(cases[i].expectHeight, request->_height);
        // Position and display pass unchanged.
        EXPECT_EQ(77, request->_parentWindowHandle);
        EXPECT_EQ(5, request->_x);
        EXPECT_EQ(6, request->_y);
        EXPECT_EQ(2.0, request->_displayScalingFactor);
        EXPECT_EQ(4, request->_displayHeight);
    }
}

TEST_F(PluginHostProxyTest, FlushRules)
{
    // Queued requests wait, with the proxy in the process-wide list, until one that flushes.
    const size_t before = PluginHostProxy::getProxiesWithQueuedRequestsCount();
    // Two ordinary requests are queued, and the proxy joins the process-wide list exactly once for
    // both.
    proxy->setChannelName(1, String("Bass"));
    proxy->setCanUndo(1, true);
    EXPECT_TRUE(proxy->takeBatches().empty());
    EXPECT_EQ(before + 1, PluginHostProxy::getProxiesWithQueuedRequestsCount());
    // ping flushes and carries the queued requests in the same batch. That flush also removes the
    // proxy from the list again.
    proxy->ping(nullptr);
    EXPECT_EQ((std::vector<std::vector<std::string>>{
                  {"SetChannelNameRequest", "SetCanUndoRequest", "PingRequest"}}),
              proxy->takeBatches());
    EXPECT_EQ(before, PluginHostProxy::getProxiesWithQueuedRequestsCount());

    // A request sent at once travels alone, after what was queued before it.
    proxy->setChannelName(1, String("Bass"));
    // destroyPluginInstance flushes the earlier queue as its own batch, then goes out in a batch
    // of its own.
    proxy->destroyPluginInstance(1);
    EXPECT_EQ((std::vector<std::vector<std::string>>{{"SetChannelNameRequest"},
                                                     {"DestroyPluginInstanceRequest"}}),
              proxy->takeBatches());

    // A flush of an empty queue sends nothing.
    proxy->flushRequests();
    EXPECT_TRUE(proxy->takeBatches().empty());

    // Without a local host a context menu waits in the queue like any ordinary request.
    proxy->createdContextMenu(1, SmartPtr<ContextMenuInfo>(new ContextMenuInfo()));
    EXPECT_TRUE(proxy->takeBatches().empty());
    // The debug action flushes and carries the queued context menu along with it.
    proxy->invokeDebugActionPlugin(1, String("x"));
    EXPECT_EQ((std::vector<std::vector<std::string>>{
                  {"CreatedContextMenuRequest", "InvokeDebugActionPluginRequest"}}),
              proxy->takeBatches());
}

TEST_F(PluginHostProxyTest, EveryOperationBuildsItsRequest)
{
    // h is passed to every operation that expects an answer.
    SmartPtr<RecordingReplyHandler> h = new RecordingReplyHandler();
    std::vector<ProjectLocationElement> entries(2);
    proxy->setRealtime(true, h);
    proxy->setPluginRealtime(1, true);
    proxy->showGUI(1);
    proxy->hideGUI(1);
    proxy->setWindowTitle(1, String("t"));
    proxy->closeGUI(1);
    proxy->setParameterMappingIndication(1, 7, true, 1, 2, 3, String("l"), String("d"));
    proxy->setParameterAutomationIndication(1, 7, 2, 1, 2, 3);
    proxy->parameterIsModulated(1, 7, 0.5);
    proxy->parameterIsNoLongerModulated(1, 7);
    proxy->setAudioInputBusActiveState(1, 1, true);
    proxy->activateAppGUI();
    proxy->deactivateAppGUI();
    proxy->loadPreset(1, String("a"), h);
    proxy->savePreset(1, String("b"), h);
    proxy->setCurrentProgram(1, 3);
    proxy->computeParameterTextFromNormalizedValue(1, 7, 0.25, h);
    proxy->computeParameterNormalizedValueFromText(1, 7, String("x"), h);
    proxy->readyToRestartProcessing(1, h);
    proxy->checkIsResponding(h);
    proxy->setChannelId(1, String("c"));
    proxy->setIsChannelSelected(1, true);
    proxy->setIsChannelVisible(1, true);
    proxy->setIsCursorChannel(1, true);
    proxy->setChannelIndex(1, 4);
    proxy->setChannelColor(1, 5);
    proxy->setChannelPurpose(1, 6);
    proxy->updateHardwareChannelMapping(1, 2, 3);
    proxy->setIsComputerKeyboardNoteInputEnabled(true);
    proxy->restorePluginUndoState(1, 9, h);
    proxy->setUndoName(1, String("u"));
    proxy->setRedoName(1, String("r"));
    proxy->setCanRedo(1, true);
    proxy->beginTouchParameterFromApplication(1, 7);
    proxy->parameterAdjustedFromApplication(1, 7, 0.75, 0.5);
    proxy->endTouchParameterFromApplication(1, 7);
    proxy->setPluginProjectLocation(1, entries);
    proxy->miniCurveDisplayFetchData(1);
    proxy->miniCurveDisplayIsObserved(1, true);
    // unloadPlugin and shutdown are each sent alone, giving the two one-element batches at the end
    // of expected.
    proxy->unloadPlugin(1, h);
    proxy->shutdown();
    EXPECT_TRUE(entries.empty());  // moved into the request

    const std::vector<std::vector<std::string>> expected = {
        {"SetRealtimeRequest", "SetPluginRealtimeRequest", "ShowGUIRequest", "HideGUIRequest",
         "SetWindowTitleRequest", "CloseGUIRequest", "SetParameterMappingIndicationRequest",
         "SetParameterAutomationIndicationRequest", "ParameterIsModulatedRequest",
         "ParameterIsNoLongerModulatedRequest", "SetAudioInputBusActiveStateRequest",
         "ActivateAppGUIRequest", "DeactivateAppGUIRequest", "LoadPresetRequest",
         "SavePresetRequest", "SetCurrentProgramRequest",
         "ComputeParameterTextFromNormalizedValueRequest",
         "ComputeParameterNormalizedValueFromTextRequest", "ReadyToRestartProcessingRequest",
         "CheckIsRespondingRequest", "SetChannelIdRequest", "SetIsChannelSelectedRequest",
         "SetIsChannelVisibleRequest", "SetIsCursorChannelRequest", "SetChannelIndexRequest",
         "SetChannelColorRequest", "SetChannelPurposeRequest",
         "UpdateHardwareChannelMappingRequest", "SetIsComputerKeyboardNoteInputEnabledRequest",
         "RestorePluginUndoStateRequest", "SetUndoNameRequest", "SetRedoNameRequest",
         "SetCanRedoRequest", "BeginOrEndTouchParameterFromApplicationRequest",
         "ParameterAdjustedFromApplicationRequest",
         "BeginOrEndTouchParameterFromApplicationRequest", "SetPluginProjectLocationRequest",
         "MiniCurveDisplayFetchDataRequest", "MiniCurveDisplayIsObservedRequest"},
        {"UnloadPluginRequest"},
        {"ShutdownRequest"}};
    EXPECT_EQ(expected, proxy->takeBatches());

    // Indexes 33 to 35 follow the call order. Begin and end of a touch share one class and differ
    // only in _isBegin.
    auto begin = sentAs<BeginOrEndTouchParameterFromApplicationRequest>(33);
    auto end = sentAs<BeginOrEndTouchParameterFromApplicationRequest>(35);
    EXPECT_TRUE(begin->_isBegin);
    EXPECT_FALSE(end->_isBegin);
    auto adjusted = sentAs<ParameterAdjustedFromApplicationRequest>(34);
    EXPECT_EQ(0.75, adjusted->_newValue);
    EXPECT_EQ(0.5, adjusted->_oldValue);
    // Index 6 holds the mapping call (1, 7, true, 1, 2, 3, ...), so the colour arrives as red 1,
    // green 2, blue 3.
    auto mapping = sentAs<SetParameterMappingIndicationRequest>(6);
    EXPECT_EQ(7, mapping->_paramId);
    EXPECT_EQ(2, mapping->_green);
    EXPECT_EQ(3, mapping->_blue);
    // Every request awaiting a reply carries its handler; the others none.
    for (const auto& request : proxy->sent)
        EXPECT_EQ(request->awaitsReply(), request->_asyncReplyHandler != nullptr)
            << request->getTypeName();
    // Nine calls were given h: setRealtime, loadPreset, savePreset, both parameter conversions,
    // readyToRestartProcessing, checkIsResponding, restorePluginUndoState and unloadPlugin.
    EXPECT_EQ(9u, proxy->getAwaitingRequestCount());
}

TEST_F(PluginHostProxyTest, RepliesCompleteTheirOwnRequestOnceAndErrorsCarryTheHostsText)
{
    SmartPtr<RecordingReplyHandler> first = new RecordingReplyHandler();
    SmartPtr<RecordingReplyHandler> second = new RecordingReplyHandler();
    proxy->loadPreset(4, String("a"), first);
    proxy->savePreset(4, String("b"), second);
    proxy->flushRequests();
    auto load = sentAs<LoadPresetRequest>(0);
    auto save = sentAs<SavePresetRequest>(1);

    // The save is answered before the load, so matching goes by the bound request and not by the
    // order of sending.
    deliver(new SavePresetReply(4, String("b")), SmartPtr<PluginHostRequest>(save.get()));
    deliver(new PluginHostErrorReply(String("no such preset")),
            SmartPtr<PluginHostRequest>(load.get()));
    // A second reply to an answered request is dropped.
    deliver(new SavePresetReply(4, String("b")), SmartPtr<PluginHostRequest>(save.get()));
    // A reply to a request this proxy never sent is dropped.
    deliver(new PluginHostVoidReply(), SmartPtr<PluginHostRequest>(new PingRequest()));

    // An error reply reaches the handler as an error carrying the host's text. The save handler
    // sees one reply despite the duplicate.
    EXPECT_EQ(std::vector<std::string>{"error no such preset"}, first->events());
    EXPECT_EQ(std::vector<std::string>{"reply SavePresetReply"}, second->events());
    // Both requests were answered, and neither dropped reply left anything waiting.
    EXPECT_EQ(0u, proxy->getAwaitingRequestCount());
}

TEST_F(PluginHostProxyTest, NotificationsReachTheListenerOnlyOnceTheCreationReplyWasHandled)
{
    SmartPtr<RecordingListener> listener = new RecordingListener();
    SmartPtr<RecordingReplyHandler> handler = new RecordingReplyHandler();
    const int32_t id = create(listener.get(), handler);
    auto request = sentAs<CreatePluginInstanceRequest>(0);

    // The listener is registered only when the creation reply is handled, so this notification is
    // dropped.
    deliverNotification(id);  // before the reply: no listener yet
    EXPECT_TRUE(listener->names().empty());

    SmartPtr<CreatePluginInstanceReply> reply = new CreatePluginInstanceReply();
    reply->_instanceId = id;
    deliver(SmartPtr<PluginHostReply>(reply.get()), SmartPtr<PluginHostRequest>(request.get()));
    // Handling the creation reply registered the listener and also passed the reply to the
    // creation's handler.
    EXPECT_TRUE(proxy->hasNotificationListener(id));
    deliverNotification(id);
    deliverNotification(id + 1);  // another instance: dropped
    EXPECT_EQ(std::vector<std::string>{"PluginModifiedNotification"}, listener->names());
    EXPECT_EQ(std::vector<std::string>{"reply CreatePluginInstanceReply"}, handler->events());

    // A negative id forgets no listener; the instance's own destruction does.
    proxy->destroyPluginInstance(-1);
    EXPECT_TRUE(proxy->hasNotificationListener(id));
    proxy->destroyPluginInstance(id);
    EXPECT_FALSE(proxy->hasNotificationListener(id));
    // Once the listener is forgotten, notifications for the instance are dropped, and the count
    // stays at 1.
    deliverNotification(id);
    EXPECT_EQ(1u, listener->names().size());
}

TEST_F(PluginHostProxyTest, AnyResponseAnswersEveryOutstandingResponsivenessCheck)
{
    SmartPtr<RecordingReplyHandler> a = new RecordingReplyHandler();
    SmartPtr<RecordingReplyHandler> b = new RecordingReplyHandler();
    proxy->checkIsResponding(a);
    proxy->checkIsResponding(b);
    proxy->flushRequests();
    auto firstCheck = sentAs<CheckIsRespondingRequest>(0);
    // A notification for an unrelated instance, 42, still answers both pending checks, each with a
    // null reply.
    deliverNotification(42);
    EXPECT_EQ(std::vector<std::string>{"null reply"}, a->events());
    EXPECT_EQ(std::vector<std::string>{"null reply"}, b->events());
    // The check's own reply, arriving later, finds its request gone.
    deliver(new PluginHostVoidReply(), SmartPtr<PluginHostRequest>(firstCheck.get()));
    EXPECT_EQ(1u, a->events().size());
    // The checks count among the awaiting requests, so both are gone as well.
    EXPECT_EQ(0u, proxy->getAwaitingRequestCount());
}

TEST_F(PluginHostProxyTest, DestroyingAnInstanceDropsItsLateRepliesAndKeepsOthersWaiting)
{
    SmartPtr<RecordingReplyHandler> ofFive = new RecordingReplyHandler();
    SmartPtr<RecordingReplyHandler> ofSix = new RecordingReplyHandler();
    proxy->loadPreset(5, String("a"), ofFive);
    proxy->loadPreset(6, String("b"), ofSix);
    proxy->flushRequests();
    auto load5 = sentAs<LoadPresetRequest>(0);
    auto load6 = sentAs<LoadPresetRequest>(1);
    // Only instance 5's load is dropped, leaving 6's waiting, as the count of 1 shows.
    proxy->destroyPluginInstance(5);
    EXPECT_EQ(1u, proxy->getAwaitingRequestCount());
    deliver(new LoadPresetReply(5, String("a")), SmartPtr<PluginHostRequest>(load5.get()));
    // The late reply for 5 finds no request and reaches no handler.
    EXPECT_TRUE(ofFive->events().empty());
    deliver(new LoadPresetReply(6, String("b")), SmartPtr<PluginHostRequest>(load6.get()));
    EXPECT_EQ(std::vector<std::string>{"reply LoadPresetReply"}, ofSix->events());
}

TEST_F(PluginHostProxyTest, FailingTellsEveryWaitingHandlerOnceInOrderAndEmptiesTheLists)
{
    // The transport keeps nothing: the proxy's own lists must keep the requests alive.
    proxy->keepRequests = false;
    SmartPtr<RecordingReplyHandler> handler = new RecordingReplyHandler();
    SmartPtr<RecordingListener> listener = new RecordingListener();
    proxy->loadPreset(1, String("a"), handler);
    proxy->ping(nullptr);  // awaits a reply, has no handler: skipped
    proxy->checkIsResponding(handler);
    proxy->savePreset(2, String("b"), handler);
    proxy->flushRequests();
    // All four count as awaiting, ping included.
    EXPECT_EQ(4u, proxy->getAwaitingRequestCount());

    proxy->failAwaitingRequests(String("x"));
    // Three errors, for the load, the check and the save. Each carries the given text after
    // "Plugin host died: ".
    EXPECT_EQ((std::vector<std::string>{"error Plugin host died: x", "error Plugin host died: x",
                                        "error Plugin host died: x"}),
              handler->events());
    EXPECT_EQ(0u, proxy->getAwaitingRequestCount());
    // The checks are gone too: a later response completes nothing.
    deliverNotification(1);
    EXPECT_EQ(3u, handler->events().size());
}

TEST_F(PluginHostProxyTest, ResponsesHandledOnTheExecutorWhileTheClientKeepsRequesting)
{
    // The default executor of the test actions runs on the host's main thread while the
    // client is a thread of its own: both use the proxy's lists at once.
    proxy->keepRequests = false;
    // Every load passes the same handler. After the join the count of its events equals the number
    // of loads failed.
    SmartPtr<RecordingReplyHandler> handler = new RecordingReplyHandler();
    constexpr int kRequests = 200;
    std::atomic<bool> done{false};
    // Each round queues a load and a channel name and then flushes. Only the loads wait for
    // replies.
    std::thread client([&] {
        for (int i = 0; i < kRequests; ++i) {
            proxy->loadPreset(i, String("p"), handler);
            proxy->setChannelName(i, String("c"));
            proxy->flushRequests();
        }
        done = true;
    });
    std::thread responder([&] {
        while (!done.load()) {
            deliverNotification(1);  // completes nothing, walks the lists
            // Completes no checks, since none are pending, but reads the same lists the client is
            // changing.
            proxy->completeCheckIsRespondingRequests();
        }
    });
    client.join();
    responder.join();
    // No response answered a load, so all 200 are still waiting once both threads have finished.
    EXPECT_EQ(static_cast<size_t>(kRequests), proxy->getAwaitingRequestCount());
    proxy->failAwaitingRequests(String("end"));
    // Failing reports each of the 200 loads once, to the one handler.
    EXPECT_EQ(static_cast<size_t>(kRequests), handler->events().size());
    EXPECT_EQ(0u, proxy->getAwaitingRequestCount());
}
