#pragma once

// PluginHostProxyHandler: the host's end of one client connection. Requests read from that
// client reply through it, and plug-in instances send their notifications to it: both are
// queued here and leave as one response batch when the main thread's current event ends
// (PluginHost::endEvent calls sendQueuedResponses), so all that one event produces costs the
// client one batch and one flush.
//
// Subclasses say where a batch goes: the engine connection writes it on the main pipe, the
// in-process proxy hands it to its client, tests record it. The queue itself, its order and the
// removal of stale parameter updates are the same for all of them and live here.
//
// Ownership: counted (SmartPtr). The handler holds a reference to its PluginHost; the host points
// back without one (PluginHost::setHandler). The queue holds one reference per response until the
// batch has been handed to sendResponses.
// Threads: main thread only (the host's stored main thread): queueResponse, sendQueuedResponses,
// removeQueuedParameterUpdates and the subclass operations run there and take no lock.

#include <cstdint>
#include <vector>

#include "base/core/Object.h"
#include "base/core/SmartPtr.h"

class PluginHost;
class PluginHostResponse;
class PluginAudioContext;
class PluginInstance;
class PluginIOState;

class PluginHostProxyHandler : public base::core::Object
{
public:
    using ResponseQueue = std::vector<base::core::SmartPtr<PluginHostResponse>>;

    ~PluginHostProxyHandler() override;

    PluginHostProxyHandler(const PluginHostProxyHandler&) = delete;
    PluginHostProxyHandler& operator=(const PluginHostProxyHandler&) = delete;

    PluginHost& getHost() const { return *mHost; }

    // Appends a reply or notification (the queue takes a reference). A response whose
    // flushImmediately is true (CreateParameterContextMenuNotification) sends the whole queue at
    // once, because the main thread is about to wait for the client's answer to it.
    void queueResponse(const base::core::SmartPtr<PluginHostResponse>& response);
    // Sends the queue as one batch and empties it; an empty queue sends nothing. With the host's
    // tracing on, logs "PluginHost: Sending <n> response(s):" and each response's text first.
    void sendQueuedResponses();
    // Removes every queued UpdateParameterNotification of that instance, keeping the order of
    // everything else (an UpdateAllParametersNotification is about to replace them).
    void removeQueuedParameterUpdates(int32_t pluginInstanceId);

    // What is queued right now, in order.
    const ResponseQueue& getQueuedResponses() const { return mQueue; }

    // Delivers one batch (never empty). The queue is emptied by the caller afterwards.
    virtual void sendResponses(const ResponseQueue& queue) = 0;
    // The orderly end of the connection, asked for by ShutdownRequest on the main thread.
    virtual void shutdown() = 0;
    // Starts the audio thread with that index; only the engine connection has audio threads.
    virtual void startAudioThread(int32_t audioThreadIndex);
    // The audio context for a new IO state of the instance (PluginIOState's constructor). Null
    // here: only a handler with audio makes contexts. May throw (a block size it refuses).
    virtual base::core::SmartPtr<PluginAudioContext> createAudioContext(PluginInstance& instance,
                                                                        const PluginIOState& state);

protected:
    // Takes a reference to the host. Installing the handler as the host's handler is the
    // subclass's decision (the engine connection does it first thing).
    explicit PluginHostProxyHandler(PluginHost& host);

private:
    base::core::SmartPtr<PluginHost> mHost;
    ResponseQueue mQueue;
};
