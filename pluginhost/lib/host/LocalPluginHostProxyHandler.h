#pragma once
// LocalPluginHostProxyHandler: the host's handler for an in-process client. Response batches
// go straight to the LocalPluginHostProxy's processResponses; the orderly end unloads unused
// modules and stops the host's loop; instances get LocalPluginAudioContexts.
//
// Ownership: counted; held by its proxy (as the proxy's request handler), pointing back to the
// proxy without a reference. The host points to it without a reference (its handler).
// Threads: the host's main thread.
#include "host/PluginHostProxyHandler.h"

class LocalPluginHostProxy;

class LocalPluginHostProxyHandler : public PluginHostProxyHandler
{
public:
    explicit LocalPluginHostProxyHandler(PluginHost& host);
    ~LocalPluginHostProxyHandler() override;

    void setProxy(LocalPluginHostProxy* proxy) { mProxy = proxy; }

    void sendResponses(const ResponseQueue& queue) override;
    void shutdown() override;
    base::core::SmartPtr<PluginAudioContext> createAudioContext(
        PluginInstance& instance, const PluginIOState& state) override;

private:
    LocalPluginHostProxy* mProxy = nullptr;
};
