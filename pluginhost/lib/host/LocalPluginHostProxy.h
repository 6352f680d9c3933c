#pragma once
// LocalPluginHostProxy: the PluginHostProxy for a PluginHost in the client's own process.
// Batches of request objects are posted to the host's main thread (PluginHost::receiveRequests);
// replies and notifications come back as objects through the proxy's
// LocalPluginHostProxyHandler, which the proxy installs as the host's handler. A created
// context menu is handed to the waiting main thread at once. Audio runs through the
// LocalPluginAudioContext that the handler made for each instance.
//
// Ownership: counted. Holds the host and (as request handler) the handler; the host and the
// handler point back without references, so the proxy must outlive the host's use of the
// handler. The destructor takes the handler off the host when it is still installed there.
// Threads: request operations on the client's thread; responses are handled on the executor.
#include "base/core/SmartPtr.h"
#include "host/PluginHostProxy.h"

class LocalPluginHostProxyHandler;

class LocalPluginHostProxy : public PluginHostProxy
{
public:
    LocalPluginHostProxy(PluginHost& host,
                         const base::core::SmartPtr<PluginHostProxyExecutor>& executor);
    ~LocalPluginHostProxy() override;

    int32_t getHostProcessId() override;
    bool isInProcess() override { return true; }
    // The context the instance's IO state already holds; the id and frame count are not used.
    base::core::SmartPtr<PluginAudioContext> createAudioContext(int32_t instanceId,
                                                                const PluginIOState& ioState,
                                                                int32_t maxFrames) override;
    void sendRequests(const RequestList& requests) override;
    PluginHost* getLocalPluginHost() override { return mHost.get(); }

private:
    base::core::SmartPtr<PluginHost> mHost;
    LocalPluginHostProxyHandler* mHandler;
};
