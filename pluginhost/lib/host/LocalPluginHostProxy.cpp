/*
 * Connects the client to a PluginHost in the same process: requests go straight to the host, and
 * responses come back through a handler that the proxy installs on the host.
 */
#include "host/LocalPluginHostProxy.h"

#include "host/HostProcessWatch.h"
#include "host/LocalPluginHostProxyHandler.h"
#include "host/PluginAudioContext.h"
#include "host/PluginHost.h"
#include "host/PluginHostMainThreadExecutor.h"
#include "plugin/PluginIOState.h"

// Without an executor, responses are run by a PluginHostMainThreadExecutor over this host.
LocalPluginHostProxy::LocalPluginHostProxy(
    PluginHost& host, const base::core::SmartPtr<PluginHostProxyExecutor>& executor)
    : PluginHostProxy(executor ? executor
                               : base::core::SmartPtr<PluginHostProxyExecutor>(
                                     new PluginHostMainThreadExecutor(&host))),
      mHost(&host)
{
    auto* handler = new LocalPluginHostProxyHandler(host);
    requestHandler = handler;
    mHandler = handler;
    handler->setProxy(this);
    host.setHandler(handler);
}

LocalPluginHostProxy::~LocalPluginHostProxy()
{
    // Cleared first so that responses arriving later are dropped by the handler; the host's
    // handler is removed only if no other one was installed since.
    mHandler->setProxy(nullptr);
    if (mHost->getHandler() == mHandler)
        mHost->setHandler(nullptr);
}

int32_t LocalPluginHostProxy::getHostProcessId()
{
    return host_process_watch::currentProcessId();
}

base::core::SmartPtr<PluginAudioContext> LocalPluginHostProxy::createAudioContext(
    int32_t, const PluginIOState& ioState, int32_t)
{
    return ioState.audioContext;
}

void LocalPluginHostProxy::sendRequests(const RequestList& requests)
{
    mHost->receiveRequests(requests);
}
