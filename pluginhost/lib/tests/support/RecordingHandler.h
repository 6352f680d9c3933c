#pragma once
// A PluginHostProxyHandler whose batches are kept as the responses' text forms, one vector per
// batch, and which counts shutdowns. Main thread only, like every handler.
#include <string>
#include <vector>

#include "host/PluginHost.h"
#include "host/PluginHostProxyHandler.h"
#include "protocol/PluginHostResponse.h"

namespace zelvor_test {

class RecordingHandler : public PluginHostProxyHandler
{
public:
    explicit RecordingHandler(PluginHost& host) : PluginHostProxyHandler(host)
    {
        host.setHandler(this);
    }
    ~RecordingHandler() override
    {
        if (getHost().getHandler() == this)
            getHost().setHandler(nullptr);
    }

    void sendResponses(const ResponseQueue& queue) override
    {
        std::vector<std::string> batch;
        for (const auto& response : queue)
            batch.push_back(response->toString().toUtf8());
        batches.push_back(batch);
    }
    void shutdown() override { ++shutdowns; }

    std::vector<std::vector<std::string>> batches;
    int shutdowns = 0;
};

}  // namespace zelvor_test
