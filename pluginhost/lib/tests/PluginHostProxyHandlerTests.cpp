// The handler's response queue: one batch per send, immediate sending for context menus, and
// the removal of stale parameter updates.

#include <gtest/gtest.h>

#include "host/PluginHost.h"
#include "protocol/HostControlRequests.h"
#include "protocol/ParameterNotifications.h"
#include "protocol/WindowAndInstanceNotifications.h"
#include "support/RecordingHandler.h"

using base::core::SmartPtr;
using zelvor_test::RecordingHandler;

namespace {

// Builds the notification from the given arguments, stamps the instance id and hands it back as a
// plain response pointer for queueResponse.
template <class Notification, class... Args>
SmartPtr<PluginHostResponse> notification(int32_t instanceId, Args... args)
{
    auto* made = new Notification(args...);
    made->_pluginInstanceId = instanceId;
    return SmartPtr<PluginHostResponse>(made);
}

}  // namespace

TEST(PluginHostProxyHandler, QueueLeavesAsOneBatchAndAnEmptyQueueSendsNothing)
{
    auto host = PluginHost::create(false);
    SmartPtr<RecordingHandler> handler(new RecordingHandler(*host));
    // Sending an empty queue records no batch at all, not even an empty one.
    handler->sendQueuedResponses();
    EXPECT_TRUE(handler->batches.empty());

    handler->queueResponse(notification<PluginModifiedNotification>(1));
    handler->queueResponse(notification<UpdateParameterNotification>(1, 4, 0.5, int64_t(7)));
    // Queued responses stay put until sendQueuedResponses is called.
    EXPECT_TRUE(handler->batches.empty());
    handler->sendQueuedResponses();
    ASSERT_EQ(1u, handler->batches.size());
    // Both responses leave in one batch and the queue is cleared. A second send then adds nothing.
    EXPECT_EQ(2u, handler->batches[0].size());
    EXPECT_TRUE(handler->getQueuedResponses().empty());
    handler->sendQueuedResponses();
    EXPECT_EQ(1u, handler->batches.size());
}

TEST(PluginHostProxyHandler, ContextMenuNotificationSendsEverythingQueuedBeforeItAtOnce)
{
    auto host = PluginHost::create(false);
    SmartPtr<RecordingHandler> handler(new RecordingHandler(*host));
    handler->queueResponse(notification<PluginModifiedNotification>(2));
    // Queueing a context-menu notification sends at once, and it takes the earlier queued
    // notification along in the same batch.
    handler->queueResponse(notification<CreateParameterContextMenuNotification>(2, 5));
    ASSERT_EQ(1u, handler->batches.size());
    EXPECT_EQ(2u, handler->batches[0].size());
    EXPECT_TRUE(handler->getQueuedResponses().empty());
}

TEST(PluginHostProxyHandler, RemovingParameterUpdatesKeepsOtherInstancesAndClassesInOrder)
{
    auto host = PluginHost::create(false);
    SmartPtr<RecordingHandler> handler(new RecordingHandler(*host));
    std::vector<SmartPtr<PluginHostResponse>> kept;
    // Queues every response and records only those expected to survive the removal, in queue
    // order.
    auto queue = [&](SmartPtr<PluginHostResponse> response, bool keep) {
        handler->queueResponse(response);
        if (keep)
            kept.push_back(response);
    };
    queue(notification<UpdateParameterNotification>(1, 0, 0.1, int64_t(0)), false);
    queue(notification<UpdateParameterNotification>(2, 0, 0.2, int64_t(0)), true);
    queue(notification<BeginOrEndEditParameterNotification>(1, 0, true, int64_t(0)), true);
    queue(notification<UpdateParameterNotification>(1, 3, 0.3, int64_t(0)), false);
    queue(notification<PluginModifiedNotification>(1), true);

    // Only UpdateParameterNotification entries of instance 1 go. Instance 2's update and instance
    // 1's begin/end edit and modified notifications stay, in their original order.
    handler->removeQueuedParameterUpdates(1);
    ASSERT_EQ(kept.size(), handler->getQueuedResponses().size());
    for (size_t i = 0; i < kept.size(); ++i)
        EXPECT_EQ(kept[i].get(), handler->getQueuedResponses()[i].get()) << i;
    // Sends the survivors so that none stays queued when the handler goes away.
    handler->sendQueuedResponses();
}

TEST(PluginHostProxyHandler, RequestsKeepTheirHandlerAndTheHostAlive)
{
    SmartPtr<PingRequest> ping;
    {
        auto host = PluginHost::create(false);
        SmartPtr<RecordingHandler> handler(new RecordingHandler(*host));
        ping = SmartPtr<PingRequest>(new PingRequest(handler.get()));
        // One reference comes from the local pointer and one from the request.
        EXPECT_EQ(2, handler->getRefCount());
        host->setHandler(nullptr);  // the reply below must not be sent by a host event
    }
    // The request's handler (and through it the host) outlive every other reference.
    ASSERT_TRUE(ping->_handler);
    ping->_asyncRequestId = 1;
    // The host is reached only through the request's handler, since the test's own host pointer is
    // gone. An async request id makes execute queue a reply.
    ping->execute(ping->_handler->getHost());
    ASSERT_EQ(1u, ping->_handler->getQueuedResponses().size());
    EXPECT_EQ(2, ping->getRefCount());  // the queued reply holds its request
    // Sending empties the queue, which breaks the request -> handler -> reply -> request ring.
    ping->_handler->sendQueuedResponses();
    EXPECT_EQ(1, ping->getRefCount());
}
