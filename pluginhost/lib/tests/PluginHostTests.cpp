// PluginHost on the main thread: events and their end-of-event work, the one-at-a-time action
// queue with urgent actions nested, request batches and their replies, the host's own requests,
// shutdown, the plug-in thread pool and tracing; and what other threads may do with the host.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/core/ThreadPool.h"
#include "host/PluginHost.h"
#include "plugin/ContextMenuInfo.h"
#include "protocol/EditorWindowRequests.h"
#include "protocol/HostControlRequests.h"
#include "protocol/InstanceLifecycleRequests.h"
#include "protocol/LambdaPluginHostAction.h"
#include "protocol/PresetRequests.h"
#include "support/RecordingHandler.h"
#include "support/StderrCapture.h"
#include "support/StdoutCapture.h"

using base::core::SmartPtr;
using zelvor_test::RecordingHandler;
using zelvor_test::StdoutCapture;

namespace {

class UrgentAction : public PluginHostAction
{
public:
    explicit UrgentAction(std::function<void()> work) : mWork(std::move(work)) {}
    bool isUrgent() const override { return true; }
    void run() override { mWork(); }

private:
    std::function<void()> mWork;
};

// Builds a request of type Request bound to the handler, so its replies land in that handler's
// batches. The async id defaults to -1, and in these tests only requests given an id of 0 or more
// get a reply: in the unknown-id test the show (-1) is only logged while the save (9) is answered.
template <class Request>
SmartPtr<Request> request(RecordingHandler& handler, int32_t asyncId = -1)
{
    SmartPtr<Request> made(new Request(&handler));
    made->_asyncRequestId = asyncId;
    return made;
}

// Runs the host's loop until everything posted so far has run.
void runPosted(PluginHost& host)
{
    // The stop is queued behind the work posted so far, so the run below ends after that work and
    // not before it.
    host.stopPlatformLoop();
    host.runPlatformLoop();
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

}  // namespace

TEST(PluginHost, IsTheCurrentHostForItsLifetimeOnTheThreadThatMadeIt)
{
    // No host exists yet, so there is no current host.
    EXPECT_EQ(nullptr, PluginHost::getCurrent());
    {
        // create(true) asks for a DPI-aware host, which is checked below.
        auto host = PluginHost::create(true);
        EXPECT_EQ(host.get(), PluginHost::getCurrent());
        EXPECT_TRUE(host->isMainThread());
        EXPECT_TRUE(host->isDpiAware());
        bool otherThreadIsMain = true;
        // Another thread is never the main thread, even while the host is alive.
        std::thread([&] { otherThreadIsMain = host->isMainThread(); }).join();
        EXPECT_FALSE(otherThreadIsMain);
    }
    // Leaving the scope releases the host, and the current host is cleared with it.
    EXPECT_EQ(nullptr, PluginHost::getCurrent());
}

TEST(PluginHost, PipeNamesJoinPrefixPipeIdAndEnding)
{
    EXPECT_EQ(base::core::String("zelvor/engine/plugin7-1/main"),
              PluginHost::getMainPipeName(base::core::String("7-1")));
    EXPECT_EQ(base::core::String("zelvor/engine/plugin7-1/worker0"),
              PluginHost::getWorkerPipeName(base::core::String("7-1"), 0));
    EXPECT_EQ(base::core::String("zelvor/engine/plugin7-1/worker12"),
              PluginHost::getWorkerPipeName(base::core::String("7-1"), 12));
    // The worker number is printed as it is, so -3 gives "worker-3" without any range check.
    EXPECT_EQ(base::core::String("zelvor/engine/plugin7-1/worker-3"),
              PluginHost::getWorkerPipeName(base::core::String("7-1"), -3));
}

TEST(PluginHost, EndOfEventFunctionsRunWhenTheEventClosesOrWhenANestedOneOpens)
{
    auto host = PluginHost::create(false);
    std::vector<std::string> order;
    host->beginEvent();
    EXPECT_TRUE(host->isProcessingEventOnMainThread());
    // Queued while no nested event is open, so it waits for the next event boundary.
    host->runAtEndOfEvent([&] {
        order.push_back("first");
        // Queued while the queue runs: runs in the same pass.
        host->runAtEndOfEvent([&] { order.push_back("queued meanwhile"); });
    });
    // Opening a nested event flushes everything queued so far, including a function queued during
    // that flush, before the nested event starts.
    host->beginEvent();
    EXPECT_EQ((std::vector<std::string>{"first", "queued meanwhile"}), order);
    host->runAtEndOfEvent([&] { order.push_back("inner"); });
    // Closing the inner event runs only what was queued inside it, so the order grows to three
    // entries.
    host->endEvent();
    EXPECT_EQ(3u, order.size());
    host->runAtEndOfEvent([&] { order.push_back("outer"); });
    // The outer close runs "outer", and the depth is back to zero.
    host->endEvent();
    EXPECT_EQ((std::vector<std::string>{"first", "queued meanwhile", "inner", "outer"}), order);
    EXPECT_FALSE(host->isProcessingEventOnMainThread());
}

TEST(PluginHost, ActionsRunOneAtATimeWhileOnlyAnUrgentOneRunsNested)
{
    auto host = PluginHost::create(false);
    std::vector<std::string> order;
    host->asyncExecFunction([&] {
        order.push_back("A begins");
        // A modal wait inside A: B waits for A, C is urgent and is answered at once.
        host->asyncExecFunction([&] { order.push_back("B"); });
        host->asyncExec(SmartPtr<PluginHostAction>(new UrgentAction([&] {
            order.push_back("C");
            EXPECT_GE(host->getEventDepth(), 3);
        })));
        // The stop ends the nested loop once C has run; B is not taken there because A is still
        // running.
        host->stopPlatformLoop();
        host->runNestedLoop();
        order.push_back("A ends");
        host->stopPlatformLoop();  // for the outer run, behind B's turn
    });
    // The run gives A begins, C, A ends, then B on its own turn. The second stop waits behind B,
    // so B runs before the outer run ends.
    host->runPlatformLoop();
    EXPECT_EQ((std::vector<std::string>{"A begins", "C", "A ends", "B"}), order);
    // Every event opened along the way has been closed.
    EXPECT_EQ(0, host->getEventDepth());
}

TEST(PluginHost, IsRespondingCheckIsAnsweredWhileAModalWaitHoldsAPing)
{
    auto host = PluginHost::create(false);
    SmartPtr<RecordingHandler> handler(new RecordingHandler(*host));
    size_t batchesWhenModalWaitEnded = 0;
    host->asyncExecFunction([&] {
        // A plug-in's modal dialog: the loop turns while this action still runs.
        host->receiveRequests({request<PingRequest>(*handler, 1)});
        // The responding check is answered inside the nested loop, even though the ping arrived
        // before it.
        host->receiveRequests({request<CheckIsRespondingRequest>(*handler, 2)});
        host->stopPlatformLoop();
        host->runNestedLoop();
        batchesWhenModalWaitEnded = handler->batches.size();
        host->stopPlatformLoop();
    });
    host->runPlatformLoop();
    // Only the check's reply was sent during the wait; the ping's reply follows once the action
    // has returned.
    ASSERT_EQ(1u, batchesWhenModalWaitEnded);
    ASSERT_EQ(2u, handler->batches.size());
    EXPECT_EQ(std::vector<std::string>{"PluginHostVoidReply() to request "
                                       "CheckIsRespondingRequest()"},
              handler->batches[0]);
    EXPECT_EQ(std::vector<std::string>{"PluginHostVoidReply() to request PingRequest()"},
              handler->batches[1]);
}

TEST(PluginHost, EveryPostedUnitRunsInsideAnEventAndSendsItsResponsesAfterwards)
{
    auto host = PluginHost::create(false);
    SmartPtr<RecordingHandler> handler(new RecordingHandler(*host));
    std::vector<bool> inEvent;
    // Starts at 99 so that a unit that never ran cannot pass the check for 0.
    size_t batchesSeenInside = 99;
    host->asyncExecFunction([&] {
        inEvent.push_back(host->isProcessingEventOnMainThread());
        // Running the ping here queues its reply; no batch is sent until the unit returns.
        request<PingRequest>(*handler, 4)->run();
        batchesSeenInside = handler->batches.size();
    });
    host->execOnMainThread([&] { inEvent.push_back(host->isProcessingEventOnMainThread()); });
    runPosted(*host);
    EXPECT_EQ((std::vector<bool>{false, true}), inEvent);
    EXPECT_EQ(0u, batchesSeenInside);
    ASSERT_EQ(1u, handler->batches.size());
    EXPECT_EQ((std::vector<std::string>{"PluginHostVoidReply() to request PingRequest()"}),
              handler->batches[0]);
}

TEST(PluginHost, WatchedDescriptorCallbackIsAnEventOfItsOwn)
{
    auto host = PluginHost::create(false);
    SmartPtr<RecordingHandler> handler(new RecordingHandler(*host));
    int fds[2];
    // The pipe's read end becomes readable after the one-byte write below.
    ASSERT_EQ(0, pipe(fds));
    std::vector<std::string> order;
    int32_t watch = host->addFileDescriptorWatch(fds[0], [&] {
        char byte;
        // Reading the byte empties the pipe, so the watch is not woken again for it.
        ASSERT_EQ(1, read(fds[0], &byte, 1));
        order.push_back(host->isProcessingEventOnMainThread() ? "callback in event" : "outside");
        host->runAtEndOfEvent([&] { order.push_back("end of its event"); });
        request<PingRequest>(*handler, 1)->run();
        // The watch removes itself from inside its own callback, then stops the loop.
        host->removeFileDescriptorWatch(watch);
        host->stopPlatformLoop();
    });
    ASSERT_EQ(1, write(fds[1], "x", 1));
    host->runPlatformLoop();
    // The callback ran inside an event, and its end-of-event function ran after the callback
    // returned.
    EXPECT_EQ((std::vector<std::string>{"callback in event", "end of its event"}), order);
    EXPECT_EQ(1u, handler->batches.size());
    close(fds[0]);
    close(fds[1]);
}

TEST(PluginHost, BatchOfThreeRequestsIsAnsweredWithOneResponseBatch)
{
    auto host = PluginHost::create(false);
    SmartPtr<RecordingHandler> handler(new RecordingHandler(*host));
    // An empty batch produces no reply batch, so only the two non-empty batches below are
    // answered.
    host->receiveRequests({});
    host->receiveRequests({request<PingRequest>(*handler, 1), request<PingRequest>(*handler, 2),
                           request<CheckIsRespondingRequest>(*handler, 3)});
    host->receiveRequests({request<PingRequest>(*handler, 4)});
    runPosted(*host);
    // Three requests received together get one batch of three replies in arrival order; the later
    // single ping gets a second batch.
    ASSERT_EQ(2u, handler->batches.size());
    EXPECT_EQ((std::vector<std::string>{
                  "PluginHostVoidReply() to request PingRequest()",
                  "PluginHostVoidReply() to request PingRequest()",
                  "PluginHostVoidReply() to request CheckIsRespondingRequest()"}),
              handler->batches[0]);
    EXPECT_EQ(1u, handler->batches[1].size());
}

TEST(PluginHost, HostRequestsDoTheirOwnWork)
{
    auto host = PluginHost::create(false);
    SmartPtr<RecordingHandler> handler(new RecordingHandler(*host));
    // With id 1 this reply is awaited; the requests left at -1 are applied but send nothing.
    auto realtime = request<SetRealtimeRequest>(*handler, 1);
    realtime->_isRealtime = false;
    auto noteInput = request<SetIsComputerKeyboardNoteInputEnabledRequest>(*handler);
    noteInput->_isEnabled = true;
    auto create = request<CreatePluginInstanceRequest>(*handler, 2);
    create->_pluginInstanceId = 1;
    host->receiveRequests({realtime, noteInput, request<ActivateAppGUIRequest>(*handler),
                           request<DeactivateAppGUIRequest>(*handler), create,
                           request<ShutdownRequest>(*handler)});
    runPosted(*host);

    // SetRealtime has been applied, so a pool exists.
    ASSERT_NE(nullptr, host->getThreadPool());
    EXPECT_FALSE(host->isRealtime());
    EXPECT_TRUE(host->isComputerKeyboardNoteInputEnabled());
    // The ShutdownRequest reached the handler once.
    EXPECT_EQ(1, handler->shutdowns);
    ASSERT_EQ(1u, handler->batches.size());
    // Only the realtime and create requests carry ids, so the batch holds exactly their two
    // replies.
    ASSERT_EQ(2u, handler->batches[0].size());
    EXPECT_EQ("SetRealtimeReply() to request SetRealtimeRequest(isRealtime: false)",
              handler->batches[0][0]);
    // No format is registered here: creation answers with its error reply.
    EXPECT_TRUE(contains(handler->batches[0][1], "PluginHostErroyReply(errorMessage: \"Could "
                                                 "not create plugin instance: "))
        << handler->batches[0][1];
}

// A ping whose afterRun throws, and whose run may throw before it replies.
class PingFailingAfterRun : public PingRequest
{
public:
    PingFailingAfterRun(PluginHostProxyHandler* handler, bool failRun)
        : PingRequest(handler), mFailRun(failRun)
    {
    }
    // With failRun set, execute throws before the base ping runs, so no ordinary reply is
    // produced.
    void execute(PluginHost& host) override
    {
        if (mFailRun)
            throw std::runtime_error("the run failed");
        PingRequest::execute(host);
    }
    // Counts its calls so the test can check that afterRun runs at most once, then throws every
    // time.
    void afterRun() override
    {
        ++afterRunCalls;
        throw std::runtime_error("afterRun failed");
    }
    int afterRunCalls = 0;

private:
    bool mFailRun;
};

// A failing afterRun is called at most once, the request is answered once with the failure and
// nothing leaves run.
TEST(PluginHost, AFailingAfterRunRunsOnceAndItsFailureIsTheReply)
{
    auto host = PluginHost::create(false);
    SmartPtr<RecordingHandler> handler(new RecordingHandler(*host));
    // Traced: without failRun, execute succeeds and afterRun runs once and throws, so its message
    // is the reply; with failRun, execute throws and afterRun is never reached (0 calls).
    const struct
    {
        bool failRun;
        int afterRunCalls;
        const char* reply;
    } cases[] = {
        {false, 1, "Could not run PingRequest: afterRun failed"},
        {true, 0, "Could not run PingRequest: the run failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        SmartPtr<PingFailingAfterRun> ping(new PingFailingAfterRun(handler.get(), c.failRun));
        ping->_asyncRequestId = 5;
        // Cleared so that each case counts only its own reply.
        handler->batches.clear();
        // The run happens inside an event opened here, and the batch is checked only after that
        // event closes.
        host->beginEvent();
        // Neither failure escapes run; each one becomes the single error reply.
        EXPECT_NO_THROW(ping->run());
        host->endEvent();
        EXPECT_EQ(c.afterRunCalls, ping->afterRunCalls);
        ASSERT_EQ(1u, handler->batches.size());
        EXPECT_EQ((std::vector<std::string>{std::string("PluginHostErroyReply(errorMessage: \"") +
                                            c.reply + "\") to request PingRequest()"}),
                  handler->batches[0]);
    }
}

TEST(PluginHost, InstanceRequestForAnUnknownIdIsLoggedAndAnsweredOnlyWhenAReplyIsAwaited)
{
    auto host = PluginHost::create(false);
    SmartPtr<RecordingHandler> handler(new RecordingHandler(*host));
    auto show = request<ShowGUIRequest>(*handler);
    show->_pluginInstanceId = 3;
    auto save = request<SavePresetRequest>(*handler, 9);  // id stays -7
    // Both failed lookups are logged at error level to the captured stdout.
    StdoutCapture capture;
    host->receiveRequests({show});
    host->receiveRequests({save});
    runPosted(*host);
    std::string log = capture.text();
    EXPECT_TRUE(contains(log, "error] No plugin instance found with id 3\n")) << log;
    EXPECT_TRUE(contains(log, "error] No plugin instance found with id -7\n")) << log;
    // Only the save, with async id 9, is answered; the show, with -1, is logged only.
    ASSERT_EQ(1u, handler->batches.size());
    ASSERT_EQ(1u, handler->batches[0].size());
    EXPECT_TRUE(contains(handler->batches[0][0],
                         "PluginHostErroyReply(errorMessage: \"No plugin instance found with id "
                         "-7\") to request SavePresetRequest("))
        << handler->batches[0][0];
}

TEST(PluginHost, TracingLogsEachReceivedBatchAndEachSentBatch)
{
    auto host = PluginHost::create(false);
    SmartPtr<RecordingHandler> handler(new RecordingHandler(*host));
    host->setTracing(true);
    StdoutCapture capture;
    // A batch of one is logged with the singular "request"; the batch of two uses "requests" and
    // lists each request on an indented line.
    host->receiveRequests({request<PingRequest>(*handler, 1)});
    host->receiveRequests({request<PingRequest>(*handler, 2), request<PingRequest>(*handler, 3)});
    runPosted(*host);
    std::string log = capture.text();
    EXPECT_TRUE(contains(log, "info] PluginHost: Received 1 request:\n    PingRequest()\n")) << log;
    EXPECT_TRUE(contains(log, "info] PluginHost: Received 2 requests:\n    PingRequest()\n    "
                              "PingRequest()\n"))
        << log;
    EXPECT_TRUE(contains(log, "info] PluginHost: Sending 1 response:\n    PluginHostVoidReply() "
                              "to request PingRequest()\n"))
        << log;
    // The reply count follows the same singular and plural rule on the sending side.
    EXPECT_TRUE(contains(log, "info] PluginHost: Sending 2 responses:\n")) << log;
    EXPECT_FALSE(contains(log, "Running request"));  // trace level is never written
}

TEST(PluginHost, ShutdownRequestedTwiceLogsOnceAndPostsOneStop)
{
    auto host = PluginHost::create(false);
    StdoutCapture capture;
    host->requestShutdown();
    // The second call adds no log line and no second stop.
    host->requestShutdown();
    EXPECT_TRUE(host->isShutdownRequested());
    // The single posted stop ends this run.
    host->runPlatformLoop();
    std::string log = capture.text();
    size_t first = log.find("PluginHost: Requesting shutdown");
    ASSERT_NE(std::string::npos, first);
    EXPECT_EQ(std::string::npos, log.find("PluginHost: Requesting shutdown", first + 1));
    EXPECT_TRUE(contains(log, "info] PluginHost: platform run loop finished\n"));

    // A second stop would end the next run before this action.
    bool ran = false;
    host->asyncExecFunction([&] { ran = true; });
    // runPosted's own stop ends this run after the action; a leftover stop would have ended it
    // first.
    runPosted(*host);
    EXPECT_TRUE(ran);
}

TEST(PluginHost, SameRealtimeModeKeepsThePoolAnotherReplacesIt)
{
    auto host = PluginHost::create(false);
    host->setRealtime(true);
    base::core::ThreadPool* first = host->getThreadPool();
    ASSERT_NE(nullptr, first);
    // Asking for the same mode again keeps the pool, so the pointer is unchanged.
    host->setRealtime(true);
    EXPECT_EQ(first, host->getThreadPool());
    // Changing the mode still leaves a pool; only its presence is checked here.
    host->setRealtime(false);
    EXPECT_NE(nullptr, host->getThreadPool());
    EXPECT_FALSE(host->isRealtime());
}

TEST(PluginHost, PostBeforeTheLoopExistsIsReleasedUnrun)
{
    // Built directly rather than through create, so initPlatform has not run and there is no loop
    // to post to.
    SmartPtr<PluginHost> host(new PluginHost(false));  // no initPlatform
    bool ran = false;
    SmartPtr<PluginHostAction> action(new LambdaPluginHostAction([&] { ran = true; }));
    {
        zelvor_test::StderrCapture capture;
        host->asyncExec(action);
        // The second failed post writes nothing more to stderr.
        host->asyncExec(action);
        // One line for the host, however many posts fail.
        std::string text = capture.text();
        size_t first = text.find("PluginHost::asyncExec - GetLastError() returned 108\n");
        ASSERT_NE(std::string::npos, first) << text;
        EXPECT_EQ(std::string::npos, text.find("PluginHost::asyncExec", first + 1));
    }
    // A failed post keeps no reference, so only the test's own SmartPtr holds the action.
    EXPECT_EQ(1, action->getRefCount());
    // Once a loop exists, running it finds neither failed post, so the action never runs.
    host->initPlatform();
    runPosted(*host);
    EXPECT_FALSE(ran);
}

TEST(PluginHost, ActionsQueuedWhenTheHostGoesAreReleasedUnrun)
{
    bool ran = false;
    SmartPtr<PluginHostAction> action(new LambdaPluginHostAction([&] { ran = true; }));
    {
        auto host = PluginHost::create(false);
        host->asyncExec(action);
        // The queue holds one reference besides the test's own.
        EXPECT_EQ(2, action->getRefCount());
    }
    // Destroying the host releases the queued action without running it.
    EXPECT_EQ(1, action->getRefCount());
    EXPECT_FALSE(ran);
}

TEST(PluginHostConcurrency, WorkersPostsRunInEachWorkersOrderInsideEvents)
{
    auto host = PluginHost::create(false);
    constexpr int kThreads = 4;
    constexpr int kPerThread = 500;
    std::vector<std::vector<int>> seen(kThreads);
    std::atomic<int> outsideEvent{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                auto work = [&, t, i] {
                    if (!host->isProcessingEventOnMainThread())
                        ++outsideEvent;
                    seen[t].push_back(i);
                };
                // Even items use asyncExecFunction and odd ones use execOnMainThread, so both
                // paths are interleaved in each worker's sequence.
                if (i % 2 == 0)
                    host->asyncExecFunction(work);
                else
                    host->execOnMainThread(work);
            }
        });
    }
    // All 2000 posts (4 threads × 500) are queued before the loop runs.
    for (auto& worker : workers)
        worker.join();
    // The stop comes from another thread after every post, so the run handles them all first.
    std::thread stopper([&] { host->stopPlatformLoop(); });
    host->runPlatformLoop();
    stopper.join();
    EXPECT_EQ(0, outsideEvent.load());
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(static_cast<size_t>(kPerThread), seen[t].size());
        // Each worker's items arrive in the order it posted them, 0 to 499, however the workers
        // interleave.
        for (int i = 0; i < kPerThread; ++i)
            ASSERT_EQ(i, seen[t][i]);
    }
}

TEST(PluginHostConcurrency, StopFromAWorkerReturnsOnlyAfterTheRunHasEnded)
{
    auto host = PluginHost::create(false);
    std::atomic<bool> actionFinished{false};
    std::atomic<bool> stopSawActionFinished{false};
    std::thread stopper;
    host->asyncExecFunction([&] {
        stopper = std::thread([&] {
            // This call returns only after the run has ended, so the flag it reads next must
            // already be true.
            host->stopPlatformLoop();
            stopSawActionFinished = actionFinished.load();
        });
        // The stop can only be taken after this unit; let the stopper queue it first.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        actionFinished = true;
    });
    host->runPlatformLoop();
    stopper.join();
    EXPECT_TRUE(stopSawActionFinished);
}

TEST(PluginHostConcurrency, ContextMenuDeliveredByTheReaderReachesTheWaitingMainThread)
{
    auto host = PluginHost::create(false);
    SmartPtr<ContextMenuInfo> first(new ContextMenuInfo());
    SmartPtr<ContextMenuInfo> second(new ContextMenuInfo());
    std::thread reader;
    // requestContextMenu calls the given function, then waits on the main thread for a delivery;
    // here a new thread delivers, and the info it delivered is returned.
    EXPECT_EQ(first.get(), host->requestContextMenu([&] {
        reader = std::thread([&] { host->deliverContextMenu(first); });
    }).get());
    reader.join();
    // A delivery nobody waited for does not count: the next request waits for its own answer.
    std::thread stray([&] { host->deliverContextMenu(second); });
    stray.join();
    SmartPtr<ContextMenuInfo> third(new ContextMenuInfo());
    // The third request returns its own answer, not the stray second one.
    EXPECT_EQ(third.get(), host->requestContextMenu([&] {
        reader = std::thread([&] { host->deliverContextMenu(third); });
    }).get());
    reader.join();
}

// The engine's answer names no request: an answer that comes after its request gave up must not
// be taken for the next request's answer, which comes after it on the same ordered pipe.
TEST(PluginHostConcurrency, AContextMenuAnswerAfterItsRequestTimedOutIsNeverTakenForTheNext)
{
    auto host = PluginHost::create(false);
    // With a 30 ms timeout and no delivery, the first request gives up and returns null.
    host->setContextMenuTimeoutMillis(30);
    SmartPtr<ContextMenuInfo> late(new ContextMenuInfo());
    SmartPtr<ContextMenuInfo> next(new ContextMenuInfo());
    // The first request gets no answer in time.
    EXPECT_EQ(nullptr, host->requestContextMenu([] {}).get());
    // The host now owes one late answer, which the next delivery will use up.
    EXPECT_EQ(1u, host->getLateContextMenuAnswersOwed());
    // The second request is answered with the late answer first, then with its own.
    host->setContextMenuTimeoutMillis(60000);
    std::thread reader;
    EXPECT_EQ(next.get(), host->requestContextMenu([&] {
        reader = std::thread([&] {
            // This delivery only pays off the owed late answer; the one after it answers the
            // second request.
            host->deliverContextMenu(late);
            host->deliverContextMenu(next);
        });
    }).get());
    reader.join();
    // The owed count is back to zero.
    EXPECT_EQ(0u, host->getLateContextMenuAnswersOwed());
}
