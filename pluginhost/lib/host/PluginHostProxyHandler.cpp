/*
 * Queues one connection's replies and notifications and hands them to the subclass's sendResponses
 * as ordered batches. queueResponse appends to the queue and can trigger an immediate send.
 * sendQueuedResponses empties the queue into a batch and keeps its storage.
 * removeQueuedParameterUpdates prunes the queue in place. The base startAudioThread does nothing
 * and the base createAudioContext returns null, so these only do work when a subclass overrides
 * them.
 */
#include "host/PluginHostProxyHandler.h"

#include <algorithm>

#include "base/core/Log.h"
#include "base/core/StringBuilder.h"
#include "host/PluginAudioContext.h"
#include "host/PluginHost.h"
#include "protocol/ParameterNotifications.h"
#include "protocol/PluginHostResponse.h"

using base::core::SmartPtr;

PluginHostProxyHandler::PluginHostProxyHandler(PluginHost& host) : mHost(&host) {}

PluginHostProxyHandler::~PluginHostProxyHandler() = default;

void PluginHostProxyHandler::startAudioThread(int32_t) {}

base::core::SmartPtr<PluginAudioContext> PluginHostProxyHandler::createAudioContext(
    PluginInstance&, const PluginIOState&)
{
    return nullptr;
}

void PluginHostProxyHandler::queueResponse(const SmartPtr<PluginHostResponse>& response)
{
    // A null response is dropped here, so every queued entry can be dereferenced later, for
    // example by the trace log.
    if (!response)
        return;
    mQueue.push_back(response);
    // A flush sends the whole queue, earlier responses first, not just this one.
    if (response->flushImmediately())
        sendQueuedResponses();
}

void PluginHostProxyHandler::sendQueuedResponses()
{
    if (mQueue.empty())
        return;
    // The trace text is built inside the lambda, so it is only assembled when tracing is on.
    if (mHost->isTracing()) {
        base::core::log(base::core::String(), base::core::LogSeverity::Info,
                        [this](base::core::StringBuilder& text) {
                            text << "PluginHost: Sending " << static_cast<uint32_t>(mQueue.size())
                                 << (mQueue.size() == 1 ? " response:" : " responses:") << "\n";
                            for (const auto& response : mQueue)
                                text << "    " << response->toString() << "\n";
                        });
    }
    // The batch leaves the queue before it is handed on: a subclass that queues again while
    // sending (or throws) never sends a response twice.
    ResponseQueue batch;
    batch.swap(mQueue);
    sendResponses(batch);
    // Clearing the batch releases the queue's references to the responses that were just sent.
    batch.clear();
    // If sendResponses queued new responses, those stay in mQueue; otherwise the cleared batch's
    // capacity is swapped back for reuse.
    if (mQueue.empty())
        mQueue.swap(batch);  // keep the storage for the next event
}

void PluginHostProxyHandler::removeQueuedParameterUpdates(int32_t pluginInstanceId)
{
    auto isStaleUpdate = [pluginInstanceId](const SmartPtr<PluginHostResponse>& response) {
        // The dynamic_cast makes only UpdateParameterNotification entries of this instance match;
        // other response types and other instances stay queued.
        auto* update = dynamic_cast<const UpdateParameterNotification*>(response.get());
        return update != nullptr && update->_pluginInstanceId == pluginInstanceId;
    };
    // Erase-remove keeps the relative order of the responses that remain.
    mQueue.erase(std::remove_if(mQueue.begin(), mQueue.end(), isStaleUpdate), mQueue.end());
}
