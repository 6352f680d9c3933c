#pragma once
// Test helper: the real notification sink with its queue, whose sending drops the batch: the
// tests read the queue (takeQueued and the like) before anything would be sent. Main thread.
#include "host/PluginHostProxyHandler.h"

namespace zelvor_test {

class QueueOnlyProxyHandler : public PluginHostProxyHandler
{
public:
    explicit QueueOnlyProxyHandler(PluginHost& host) : PluginHostProxyHandler(host) {}

    void sendResponses(const ResponseQueue&) override {}
    void shutdown() override {}
};

}  // namespace zelvor_test
